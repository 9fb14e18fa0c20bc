// The group rules of toolbar buttons: radio groups, toggles, plain buttons, groups per toolbar.

#include "forms/toolbar.h"
#include "forms/toolbar_button.h"

#include "support/scripted_dialogs_qt.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionToolBar>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vexlor::forms {
namespace {

// The steps run in order on the same six buttons, and each starts from the state the one before it
// left, so adding or moving a step changes the expected text of those after it. Checking every
// button after each step catches a neighbour wrongly released as well as the button acted on.
TEST(ToolbarButton, GroupRules) {
    test::qtApp();
    TToolbar bar(QStringLiteral("bar")), other(QStringLiteral("other"));
    auto add = [](TToolbar &toolbar, const char *caption, int group, bool allowAllUp) {
        auto *button = new TToolbarButton(QString::fromLatin1(caption), &toolbar);
        button->setGroupIndex(group);
        button->setAllowAllUp(allowAllUp);
        toolbar.addWidget(button);
        return button;
    };
    TToolbarButton *a = add(bar, "a", 1, false);
    TToolbarButton *b = add(bar, "b", 1, false);
    TToolbarButton *c = add(bar, "c", 1, false);
    TToolbarButton *t = add(bar, "t", 2, true);
    TToolbarButton *p = add(bar, "p", 0, false);
    TToolbarButton *x = add(other, "x", 1, false); // same index, other toolbar: its own group
    // Start with one button down in each toolbar's group 1. The first step then expects "bx": b
    // releases a, which shares its toolbar and index, while x stays down in the other toolbar.
    a->setDownState(true);
    x->setDownState(true);
    // This order fixes the order of the letters in the expected strings: with c, t and x down the
    // result is "ctx", whichever was pressed last.
    std::vector<TToolbarButton *> all = {a, b, c, t, p, x};

    struct Step {
        const char *what;
        std::function<void()> act;
        std::string down; // the captions of the buttons down afterwards
    };
    const Step steps[] = {
        {"click b", [&] { b->click(); }, "bx"},
        {"click b again: stays down", [&] { b->click(); }, "bx"},
        {"b up from code: refused in a radio group", [&] { b->setDownState(false); }, "bx"},
        {"c down from code", [&] { c->setDownState(true); }, "cx"},
        {"toggle t", [&] { t->click(); }, "ctx"},
        {"toggle t again", [&] { t->click(); }, "cx"},
        {"plain button never stays down", [&] { p->click(); }, "cx"},
        {"t down from code, then up",
         [&] {
             // Unlike b above, t goes up from code, since its group allows all its buttons to be
             // up.
             t->setDownState(true);
             t->setDownState(false);
         },
         "cx"},
    };
    for (const Step &step : steps) {
        step.act();
        std::string down;
        for (TToolbarButton *button : all) {
            if (button->downState()) {
                down += button->text().toStdString();
            }
        }
        EXPECT_EQ(down, step.down) << step.what;
    }
}

TEST(ToolbarButton, CaptionFontIsBoldExactlyWhileDown) {
    test::qtApp();
    TToolbar bar(QStringLiteral("bar"));
    auto *button = new TToolbarButton(QStringLiteral("Show ASCII"), &bar);
    button->setGroupIndex(2);
    // The button is alone in its group, so without this the pass that sets it up would be refused,
    // as for b in the test above.
    button->setAllowAllUp(true);
    bar.addWidget(button);
    EXPECT_EQ(button->size(), QSize(80, 22));
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextOnly);

    // The repeated true covers setting a state the button already has; the last one, going bold
    // again after a release.
    for (bool down : {true, true, false, true}) {
        button->setDownState(down);
        button->updateCaptionFont();
        EXPECT_EQ(button->font().bold(), down);
    }
}

// Floated out of its window by its handle, a toolbar is a frameless window: it shows its caption
// while it floats, and docked again it no longer does.
TEST(Toolbar, AFloatingToolbarShowsItsCaption) {
    test::qtApp();
    QMainWindow window;
    TDock top(&window, Qt::TopToolBarArea);
    auto *bar = new TToolbar(QStringLiteral("Port Settings"), &window);
    bar->addWidget(new TToolbarButton(QStringLiteral("a"), bar));
    top.addToolbar(bar, 0);
    window.setCentralWidget(new QWidget(&window));
    window.resize(400, 300);
    window.show();
    // The drag below needs real positions on screen, so wait until the window is exposed.
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return window.windowHandle() != nullptr && window.windowHandle()->isExposed(); }));
    const auto *caption = qobject_cast<QLabel *>(bar->widgetForAction(bar->captionAction()));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), "Port Settings");
    EXPECT_FALSE(bar->captionAction()->isVisible());

    // Drag by the handle (the toolbar's first pixels) to well below the window.
    QStyleOptionToolBar option;
    // The toolbar's own method for filling this option is protected, so it is built by hand. The
    // style finds the handle from it: movable, or there is no handle, and horizontal, which puts
    // it at the left end.
    option.initFrom(bar);
    option.state |= QStyle::State_Horizontal;
    option.features = QStyleOptionToolBar::Movable;
    option.toolBarArea = Qt::TopToolBarArea;
    const QPoint handle =
        bar->style()->subElementRect(QStyle::SE_ToolBarHandle, &option, bar).center();
    // Positions are relative to the toolbar, and the global one is worked out anew for each event,
    // as the toolbar may have moved. A move has no button of its own; the held one is passed in
    // buttons.
    auto mouse = [&](QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(bar->mapToGlobal(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(bar, &event);
    };
    mouse(QEvent::MouseButtonPress, handle, Qt::LeftButton);
    // Move in steps, as a drag starts only some distance from the press. The last offset, 600
    // pixels down, is twice the window's height.
    for (int step = 1; step <= 10; ++step) {
        mouse(QEvent::MouseMove, handle + QPoint(step * 10, step * 60), Qt::LeftButton);
    }
    mouse(QEvent::MouseButtonRelease, handle + QPoint(100, 600), Qt::NoButton);
    ASSERT_TRUE(bar->isFloating());
    EXPECT_TRUE(bar->captionAction()->isVisible());
    // The label itself may appear only once the toolbar has laid itself out, so this waits on
    // events.
    EXPECT_TRUE(test::processEventsUntil([&] { return caption->isVisible(); }));

    window.addToolBar(Qt::TopToolBarArea, bar); // docked again
    EXPECT_FALSE(bar->isFloating());
    EXPECT_TRUE(test::processEventsUntil([&] { return !bar->captionAction()->isVisible(); }));
}

} // namespace
} // namespace vexlor::forms
