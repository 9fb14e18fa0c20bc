#pragma once
// A menu bar whose menus carry group indexes, and the merging of a child window's menus into
// its frame's bar.
//
// Merging: each menu of the child replaces the frame's menus of the same group index; menus of
// other indexes are inserted. The bar shows the result ordered by group index (stable: the
// frame's menus before the child's within one index, each in its own order).

#include <QObject>

#include <vector>

class QMenu;
class QMenuBar;

namespace vexlor::forms {

struct MenuEntry {
    QMenu *menu = nullptr;
    int group = 0;
    bool operator==(const MenuEntry &) const = default;
};

std::vector<MenuEntry> mergeMenus(const std::vector<MenuEntry> &own,
                                  const std::vector<MenuEntry> &child);

class TMainMenu : public QObject {
    Q_OBJECT
public:
    TMainMenu(QMenuBar *bar, QObject *parent = nullptr);

    // The frame's own menus, in bar order.
    void addMenu(QMenu *menu, int group);

    // Shows the own menus merged with child's (empty: the own menus alone). Emits changed()
    // when the bar's menus changed.
    void merge(const std::vector<MenuEntry> &child);

    const std::vector<MenuEntry> &shown() const { return shown_; }
    QMenuBar *bar() const { return bar_; }

signals:
    void changed();

private:
    void show(const std::vector<MenuEntry> &entries);

    QMenuBar *bar_;
    std::vector<MenuEntry> own_;
    std::vector<MenuEntry> shown_;
};

} // namespace vexlor::forms
