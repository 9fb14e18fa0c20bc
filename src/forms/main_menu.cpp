/*
 * Merges a child's menus with the frame's own by group index and puts the result on the menu bar.
 * The list last shown is kept, so that an unchanged result leaves the bar alone and a changed one
 * knows which actions to remove.
 */
#include "forms/main_menu.h"

#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace vexlor::forms {

// Own groups 0, 5, 9 and child groups 5, 7 give 0, 5, 7, 9, with the 5 taken from the child.
std::vector<MenuEntry> mergeMenus(const std::vector<MenuEntry> &own,
                                  const std::vector<MenuEntry> &child) {
    std::vector<MenuEntry> result;
    for (const MenuEntry &entry : own) {
        const bool replaced = std::any_of(
            child.begin(), child.end(), [&](const MenuEntry &c) { return c.group == entry.group; });
        if (!replaced) {
            result.push_back(entry);
        }
    }
    result.insert(result.end(), child.begin(), child.end());
    std::stable_sort(result.begin(), result.end(),
                     [](const MenuEntry &a, const MenuEntry &b) { return a.group < b.group; });
    return result;
}

TMainMenu::TMainMenu(QMenuBar *bar, QObject *parent)
    : QObject(parent)
    , bar_(bar) {}

void TMainMenu::addMenu(QMenu *menu, int group) {
    own_.push_back({menu, group});
    // Shows the own menus alone, so a child merged earlier drops out until the next merge().
    show(own_);
}

void TMainMenu::merge(const std::vector<MenuEntry> &child) {
    show(mergeMenus(own_, child));
}

void TMainMenu::show(const std::vector<MenuEntry> &entries) {
    if (entries == shown_) {
        return;
    }
    // The bar holds the menus' own actions, which stay with their menus when removed.
    for (const MenuEntry &entry : shown_) {
        // Uses the menus of the previous call, so a child's menus must still exist when they are
        // merged out.
        bar_->removeAction(entry.menu->menuAction());
    }
    for (const MenuEntry &entry : entries) {
        bar_->addAction(entry.menu->menuAction());
    }
    // Stored before the signal so that receivers calling shown() see the new list.
    shown_ = entries;
    emit changed();
}

} // namespace vexlor::forms
