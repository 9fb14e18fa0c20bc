// The status bar's panels: a designed width that grows to fit the text in the font in use; and
// the bar in a window too short for it.

#include "forms/status_bar.h"
#include "forms/toolbar.h"
#include "forms/toolbar_button.h"

#include "support/scripted_dialogs_qt.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>

#include <gtest/gtest.h>

namespace vexlor::forms {
namespace {

// The widest text each panel shows must fit, also when the font grows after the text was set
// (the desktop's font settled when the window first shows, or changed later).
TEST(StatusBar, PanelsFitTheirTextInTheFontInUseAtAnyTime) {
    test::qtApp();
    TStatusBar bar;
    const int first = bar.addPanel(120);
    const int second = bar.addPanel(160);
    const QString text = QStringLiteral("COM1:115200,8N1");
    bar.setPanelText(first, text);
    bar.setPanelText(second, QStringLiteral("Offline"));
    const auto panel = [&](int index) { return bar.findChildren<QLabel *>().at(index); };
    auto fits = [&](int index) {
        const QLabel *label = panel(index);
        return label->width() >=
               label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->frameWidth();
    };
    EXPECT_TRUE(fits(first));
    EXPECT_GE(panel(first)->width(), 120);
    const int before = panel(first)->width();

    QFont large = bar.font();
    large.setPointSizeF(large.pointSizeF() * 2.5);
    bar.setFont(large); // reaches the panels, which had measured in the old font
    EXPECT_GT(panel(first)->width(), before);
    EXPECT_TRUE(fits(first));
    EXPECT_TRUE(fits(second));
    EXPECT_GE(panel(second)->width(), 160); // never below the designed width
}

// Eight windows tiled in a small frame are each shorter than their toolbars and status bar: the
// bar must not cover the toolbars' buttons then, and comes back with room for it.
TEST(StatusBar, StepsAsideInAWindowTooShortForItAndItsToolbars) {
    test::qtApp();
    // A window inside another, as in the frame's workspace, where nothing keeps it at its
    // minimum size.
    QWidget workspace;
    workspace.resize(400, 300);
    auto *window = new QMainWindow(&workspace);
    window->setWindowFlags(Qt::Widget); // a main window is a window of its own until told not
    TDock top(window, Qt::TopToolBarArea);
    auto *toolbar = new TToolbar(QStringLiteral("Action"), window);
    toolbar->addWidget(new TToolbarButton(QStringLiteral("Active (F5)"), toolbar));
    top.addToolbar(toolbar, 0);
    auto *bar = new TStatusBar(window);
    bar->addPanel(120);
    window->setStatusBar(bar);
    window->setCentralWidget(new QWidget(window));
    window->setGeometry(0, 0, 400, 300);
    window->show();
    workspace.show();
    ASSERT_TRUE(test::processEventsUntil([&] { return window->isVisible(); }));
    EXPECT_TRUE(bar->isVisible());

    const int tooShort = toolbar->sizeHint().height() + bar->sizeHint().height() / 2;
    window->setGeometry(0, 0, 400, tooShort);
    EXPECT_TRUE(test::processEventsUntil([&] { return bar->isHidden(); }))
        << window->height() << " px";
    for (int pass = 0; pass < 5; ++pass) {
        QCoreApplication::processEvents(); // hiding it must not make it come back
    }
    EXPECT_TRUE(bar->isHidden());

    window->setGeometry(0, 0, 400, 300);
    EXPECT_TRUE(test::processEventsUntil([&] { return bar->isVisible(); }));
    EXPECT_GE(bar->geometry().top(), toolbar->geometry().bottom()); // below the toolbar
}

} // namespace
} // namespace vexlor::forms
