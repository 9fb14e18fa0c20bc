// The group rules of toolbar buttons: radio groups, toggles, plain buttons, groups per toolbar.

#include "forms/toolbar.h"
#include "forms/toolbar_button.h"

#include "support/scripted_dialogs_qt.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vexlor::forms {
namespace {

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
    a->setDownState(true);
    x->setDownState(true);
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
    button->setAllowAllUp(true);
    bar.addWidget(button);
    EXPECT_EQ(button->size(), QSize(80, 22));
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextOnly);

    for (bool down : {true, true, false, true}) {
        button->setDownState(down);
        button->updateCaptionFont();
        EXPECT_EQ(button->font().bold(), down);
    }
}

} // namespace
} // namespace vexlor::forms
