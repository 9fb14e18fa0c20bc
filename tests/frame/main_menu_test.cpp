// Merging a child window's menus into the frame's bar by group index.

#include "forms/main_menu.h"

#include "support/scripted_dialogs_qt.h"

#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vexlor::forms {
namespace {

// MenuEntry holds a plain pointer, so menus_ owns the menus and keeps them alive after a test's
// own bar and TMainMenu are gone.
class MainMenuTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtApp(); }

    // Menus named by their title, made on first use.
    MenuEntry entry(const std::string &title, int group) {
        // operator[] adds an empty pointer for a new title, so the same title gives the same QMenu
        // each time. The group is not remembered; it comes from each call.
        auto &menu = menus_[title];
        if (!menu) {
            menu = std::make_unique<QMenu>(QString::fromStdString(title));
        }
        return {menu.get(), group};
    }

    static std::string titles(const std::vector<MenuEntry> &entries) {
        std::string result;
        for (const MenuEntry &e : entries) {
            result += (result.empty() ? "" : " ") + e.menu->title().toStdString();
        }
        return result;
    }

    std::map<std::string, std::unique_ptr<QMenu>> menus_;
};

TEST_F(MainMenuTest, ChildMenusAreInsertedByGroupOrReplaceTheirGroup) {
    const std::vector<MenuEntry> frame = {entry("File", 1), entry("Window", 8), entry("Help", 9)};
    struct Case {
        std::vector<MenuEntry> child;
        std::string bar;
    };
    // The frame uses groups 1, 8 and 9. Group 3 is new, so Action and View go between 1 and 8 in
    // the order given. Tools (10) and Go (0) are sorted to the two ends although Tools is listed
    // first.
    const Case cases[] = {
        {{}, "File Window Help"},
        {{entry("Action", 3), entry("View", 3)}, "File Action View Window Help"},
        {{entry("Edit", 8)}, "File Edit Help"}, // replaces the frame's group 8
        {{entry("Tools", 10), entry("Go", 0)}, "Go File Window Help Tools"},
        {{entry("Doc", 1), entry("Action", 3)}, "Doc Action Window Help"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(titles(mergeMenus(frame, c.child)), c.bar);
    }
}

TEST_F(MainMenuTest, TheBarShowsTheMergeAndSignalsOnlyRealChanges) {
    // Declared before menu, so the bar outlives the TMainMenu that points to it.
    QMenuBar bar;
    TMainMenu menu(&bar);
    menu.addMenu(entry("File", 1).menu, 1);
    menu.addMenu(entry("Window", 8).menu, 8);
    int changes = 0;
    // Connected after the two addMenu calls, so changes counts merges alone.
    QObject::connect(&menu, &TMainMenu::changed, [&] { ++changes; });

    menu.merge({entry("Action", 3), entry("View", 3)});
    ASSERT_EQ(bar.actions().size(), 4);
    EXPECT_EQ(bar.actions()[1]->text(), "Action");
    EXPECT_EQ(changes, 1);

    // entry() returns the same menus as before, so the merged list is identical and no signal may
    // follow.
    menu.merge({entry("Action", 3), entry("View", 3)});
    EXPECT_EQ(changes, 1);

    // An empty child list brings back the frame's own two menus, which is a real change and raises
    // the count to 2.
    menu.merge({});
    ASSERT_EQ(bar.actions().size(), 2);
    EXPECT_EQ(bar.actions()[1]->text(), "Window");
    EXPECT_EQ(changes, 2);
    // The menus survive being taken out of the bar.
    EXPECT_EQ(entry("Action", 3).menu->menuAction()->text(), "Action");
}

} // namespace
} // namespace vexlor::forms
