#pragma once
// SequencesDock: the monitor window's dock of send items and answer rules.
//
// A view only: it shows the sequence set the window holds (the Items tab: each item with its
// bytes, a Send button and, for an item that repeats, a Repeat toggle; the Answers tab: each rule
// with its switch and hit count), the file being sent with its progress and Cancel, and asks the
// window through its callbacks for everything the user does. The window decides and answers
// with showSet() (the set changed) and showState() (counts and toggles, cheap enough for every
// refresh: only what changed is touched).
//
// User-interface thread only.

#include "sequence/sequence_driver.h"
#include "sequence/sequence_set.h"

#include <QDockWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace vexlor {

class SequencesDock final : public QDockWidget {
public:
    struct Callbacks {
        std::function<void(int item)> send;
        std::function<void(int item, bool on)> repeat;
        std::function<void(int rule, bool on)> enableRule;
        std::function<void()> add;              // a new item or rule
        std::function<void(int item)> editItem; // -1: none selected
        std::function<void(int rule)> editRule; // -1: none selected
        std::function<void(bool rules, int row)> remove;
        std::function<void()> load;
        std::function<void()> save;
        std::function<void()> cancelFile;
    };

    // What changes while the set stays the same.
    struct State {
        std::vector<bool> repeating;     // per item
        std::vector<std::uint64_t> hits; // per rule
        std::vector<bool> enabled;       // per rule
        FileSendStatus file;
        bool canSend = false; // the session is active
    };

    SequencesDock(QWidget *owner, Callbacks callbacks);

    // source: where the set came from ("" for none), shown above the tabs.
    void showSet(const SequenceSet &set, const QString &source);
    void showState(const State &state);

    // The row selected in the tab shown: items (false) or rules (true); -1 when none.
    bool rulesShown() const;
    int selectedRow() const;
    void showRules(bool rules);

private:
    void rebuildItems(const SequenceSet &set);
    void rebuildRules(const SequenceSet &set);

    Callbacks callbacks_;
    QLabel *source_ = nullptr;
    QTabWidget *tabs_ = nullptr;
    QTableWidget *items_ = nullptr;
    QTableWidget *rules_ = nullptr;
    QWidget *fileRow_ = nullptr;
    QLabel *fileText_ = nullptr;
    QProgressBar *fileProgress_ = nullptr;
    QPushButton *fileCancel_ = nullptr;
    std::vector<QToolButton *> sendButtons_;   // per item
    std::vector<QToolButton *> repeatButtons_; // per item; null: the item does not repeat
    State shown_;
    bool stateShown_ = false;

    friend struct SequencesDockView;
};

// What tests see of the dock.
struct SequencesDockView {
    explicit SequencesDockView(SequencesDock &shown)
        : dock(shown) {}
    SequencesDock &dock;
    QTableWidget *items() const { return dock.items_; }
    QTableWidget *rules() const { return dock.rules_; }
    QToolButton *sendButton(int item) const { return dock.sendButtons_.at(item); }
    QToolButton *repeatButton(int item) const { return dock.repeatButtons_.at(item); }
    QWidget *fileRow() const { return dock.fileRow_; }
    QLabel *fileText() const { return dock.fileText_; }
    QProgressBar *fileProgress() const { return dock.fileProgress_; }
    QPushButton *fileCancel() const { return dock.fileCancel_; }
    QLabel *source() const { return dock.source_; }
};

} // namespace vexlor
