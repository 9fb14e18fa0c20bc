#pragma once
// FindBar: the strip below the log view in which the user looks for bytes in the log. It holds
// the fields of a search (the text, hex or text mode, case, direction), the Previous and Next
// buttons, a line that says how the last search went, and a close button. It only collects the
// query and passes the user's commands on; the window runs the search. In its Bad frames mode
// Previous and Next step through the frames the window's decoder calls bad; the text field then
// has nothing to say and is off.
//
// Keys, in the text field (in Bad frames mode, anywhere in the bar): Enter asks for the next
// match, Shift+Enter for the previous one;
// Escape anywhere in the bar closes it. The bar takes no function key: those belong to the
// window's commands.

#include "monitor/find_query.h"

#include <QFrame>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace vexlor {

class FindBar : public QFrame {
    Q_OBJECT
public:
    explicit FindBar(QWidget *parent = nullptr);

    FindQuery query() const;
    // Shows the bar with the focus in the text field, its text selected.
    void open();
    // The line about the last search; a problem (a text that cannot be searched for) shows in
    // red.
    void setStatus(const QString &text, bool problem = false);
    QString status() const;

    // Components.
    QComboBox *ComboFindMode = nullptr;  // Hex, Text, Bad frames (of the decoder), Line event
    QComboBox *ComboFindEvent = nullptr; // Line event mode: any, CTS ... overrun
    QLineEdit *EditFind = nullptr;
    QCheckBox *CheckIgnoreCase = nullptr;    // Text mode only
    QComboBox *ComboFindDirection = nullptr; // Both, Received, Transmitted
    QToolButton *ButtonFindPrevious = nullptr;
    QToolButton *ButtonFindNext = nullptr;
    QLabel *LabelFindStatus = nullptr;
    QToolButton *ButtonFindClose = nullptr;

    std::function<void(SearchStep)> OnFind;
    std::function<void()> OnClose; // after the bar hid itself
    std::function<void()> OnQueryChange;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void find(SearchStep step);
    void closeBar();
    void queryChanged();
};

} // namespace vexlor
