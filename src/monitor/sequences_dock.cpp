/*
 * Builds a dock with two tables, one of items to send and one of answer rules, and reports what
 * the user does through callbacks instead of acting on it. showSet() rebuilds the rows from a set;
 * showState() then updates toggles, check boxes, hit counts and file progress in those rows
 * without rebuilding them. Rows are tied to the set by position: row n is item or rule n, and the
 * button vectors follow the same index. A rebuild therefore makes the next showState() paint in
 * full, and table signals are blocked while code, not the user, changes the rules.
 */
#include "monitor/sequences_dock.h"

#include "sequence/answer_rule.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vexlor {

namespace {

// Items beyond this many bytes are shown cut, with an ellipsis: the cell is a reminder of what
// the item sends, the tooltip has it whole.
constexpr std::size_t kShownBytes = 24;

// Returns the text for the cell and puts the tooltip's text in whole. An item whose bytes cannot
// be made shows the error in parentheses instead. An item of 24 bytes is shown complete; one of 30
// shows its first 24 and an ellipsis.
QString bytesPreview(const SendItem &item, QString &whole) {
    const BytesResult bytes = itemBytes(item);
    if (bytes.error.failed()) {
        whole = QString::fromStdString(describe(bytes.error));
        return QStringLiteral("(") + whole + QStringLiteral(")");
    }
    whole = QString::fromStdString(hexText(bytes.bytes));
    if (bytes.bytes.size() <= kShownBytes) {
        return whole;
    }
    const std::span<const std::uint8_t> head(bytes.bytes.data(), kShownBytes);
    return QString::fromStdString(hexText(head)) + QStringLiteral(" \u2026");
}

// The table is made without a parent; adding it to the tab widget gives it one, which then deletes
// it. Cells are read-only and at most one row is selected, which selectedRow() relies on.
QTableWidget *makeTable(const QStringList &headings) {
    auto *table = new QTableWidget(0, static_cast<int>(headings.size()));
    table->setHorizontalHeaderLabels(headings);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(false);
    table->setWordWrap(false);
    return table;
}

// Without a tip of its own the cell repeats its text as tooltip, so that text cut by a narrow
// column can still be read. The table owns the cell once setItem() has taken it.
QTableWidgetItem *textCell(const QString &text, const QString &tip = {}) {
    auto *cell = new QTableWidgetItem(text);
    cell->setToolTip(tip.isEmpty() ? text : tip);
    return cell;
}

// A failure shows the error's own text, without the path or the counts. Idle gives an empty text,
// and showState() hides the row then.
QString statusText(const FileSendStatus &file) {
    const QString name = QString::fromStdString(file.path);
    switch (file.state) {
    case FileSendStatus::State::Sending:
        return QStringLiteral("Sending %1: %2 of %3 bytes")
            .arg(name)
            .arg(file.sent)
            .arg(file.total);
    case FileSendStatus::State::Done:
        return QStringLiteral("Sent %1 (%2 bytes)").arg(name).arg(file.total);
    case FileSendStatus::State::Cancelled:
        return QStringLiteral("Cancelled %1 after %2 of %3 bytes")
            .arg(name)
            .arg(file.sent)
            .arg(file.total);
    case FileSendStatus::State::Failed:
        return QString::fromStdString(file.error);
    case FileSendStatus::State::Idle:
        break;
    }
    return {};
}

// Decides whether showState() may skip its work. Whatever showState() displays has to be compared
// here: a field left out could change without the dock showing it.
bool sameState(const SequencesDock::State &a, const SequencesDock::State &b) {
    return a.repeating == b.repeating && a.hits == b.hits && a.enabled == b.enabled &&
           a.canSend == b.canSend && a.file.state == b.file.state && a.file.path == b.file.path &&
           a.file.sent == b.file.sent && a.file.total == b.file.total &&
           a.file.error == b.file.error;
}

} // namespace

SequencesDock::SequencesDock(QWidget *owner, Callbacks callbacks)
    : QDockWidget(QStringLiteral("Sequences"), owner)
    , callbacks_(std::move(callbacks)) {
    // QMainWindow::saveState() and restoreState() identify a dock by its object name, so changing
    // this loses the dock's place in saved layouts.
    setObjectName(QStringLiteral("DockSequences"));
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);

    // A long path is cut at the dock's edge (its tooltip has it whole) rather than widening it.
    source_ = new QLabel(body);
    source_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    source_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(source_);

    tabs_ = new QTabWidget(body);
    items_ = makeTable({QStringLiteral("Key"), QStringLiteral("Name"), QStringLiteral("Sends"),
                        QString(), QString()});
    rules_ = makeTable({QStringLiteral("On"), QStringLiteral("When received"),
                        QStringLiteral("Answer"), QStringLiteral("After"), QStringLiteral("Hits")});
    // Names, bytes, matches and answers share what the dock's width leaves (cut, their tooltips
    // have them whole): the Send and Repeat buttons at the rows' ends, and the short columns,
    // stay in sight without scrolling.
    for (QTableWidget *table : {items_, rules_}) {
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        // Columns 1 and 2 are Name and Sends in the items table, When received and Answer in the
        // rules table. Reordering headings means changing these indexes too.
        table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    }
    tabs_->addTab(items_, QStringLiteral("&Items"));
    tabs_->addTab(rules_, QStringLiteral("A&nswers"));
    layout->addWidget(tabs_, 1);

    connect(items_, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { callbacks_.editItem(row); });
    connect(rules_, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        // Column 0 holds the check box, where quick clicks are meant to switch the rule and not to
        // open the editor.
        if (column != 0) {
            callbacks_.editRule(row);
        }
    });
    // The switch of a rule is its check box: the user's click is the command; showState sets
    // the box from the engine with the signal blocked.
    connect(rules_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *cell) {
        // itemChanged is emitted for a change to any cell, so the other columns are filtered out.
        // Code that fills or updates the table must block the signal, or its own changes would
        // arrive here as the user's commands.
        if (cell->column() == 0) {
            callbacks_.enableRule(cell->row(), cell->checkState() == Qt::Checked);
        }
    });

    // The lines' commands, then the file's, in two rows: in one row the five buttons would make
    // the dock half as wide as the window.
    auto *buttons = new QHBoxLayout;
    auto *fileButtons = new QHBoxLayout;
    // addButton captures this pointer by reference, so pointing it at fileButtons further down
    // sends the later buttons to the second row.
    QHBoxLayout *row = buttons;
    const auto addButton = [&](const QString &caption, const QString &tip, auto handler) {
        auto *button = new QPushButton(caption, body);
        button->setToolTip(tip);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, handler);
        row->addWidget(button);
        return button;
    };
    addButton(QStringLiteral("Add\u2026"), QStringLiteral("A new item or answer rule"),
              [this] { callbacks_.add(); });
    // Edit passes the row on even when it is -1, leaving the window to handle an empty selection;
    // Remove makes no call in that case.
    addButton(QStringLiteral("Edit\u2026"), QStringLiteral("Change the selected line"), [this] {
        if (rulesShown()) {
            callbacks_.editRule(selectedRow());
        } else {
            callbacks_.editItem(selectedRow());
        }
    });
    addButton(QStringLiteral("Remove"), QStringLiteral("Remove the selected line"), [this] {
        if (selectedRow() >= 0) {
            callbacks_.remove(rulesShown(), selectedRow());
        }
    });
    buttons->addStretch(1);
    fileButtons->addStretch(1);
    row = fileButtons;
    addButton(QStringLiteral("Load\u2026"), QStringLiteral("Open a sequence file"),
              [this] { callbacks_.load(); });
    addButton(QStringLiteral("Save\u2026"), QStringLiteral("Save these items and rules to a file"),
              [this] { callbacks_.save(); });
    layout->addLayout(buttons);
    layout->addLayout(fileButtons);

    // The file being sent: its text above its progress and Cancel, so that the row fits the
    // dock's width rather than widening the dock while a file goes out (a path that does not
    // fit is cut; the tooltip has the text whole).
    fileRow_ = new QWidget(body);
    auto *fileLayout = new QVBoxLayout(fileRow_);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileText_ = new QLabel(fileRow_);
    fileText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fileText_->setWordWrap(true);
    fileText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fileProgress_ = new QProgressBar(fileRow_);
    // The bar counts thousandths of the file, not bytes, so its range stays the same for every
    // file size and fits the bar's int.
    fileProgress_->setRange(0, 1000);
    fileProgress_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    fileCancel_ = new QPushButton(QStringLiteral("Cancel"), fileRow_);
    fileCancel_->setAutoDefault(false);
    connect(fileCancel_, &QPushButton::clicked, this, [this] { callbacks_.cancelFile(); });
    auto *progressRow = new QHBoxLayout;
    progressRow->addWidget(fileProgress_, 1);
    progressRow->addWidget(fileCancel_);
    fileLayout->addWidget(fileText_);
    fileLayout->addLayout(progressRow);
    fileRow_->hide();
    layout->addWidget(fileRow_);

    setWidget(body);
}

bool SequencesDock::rulesShown() const {
    return tabs_->currentWidget() == rules_;
}

// Looks only at the tab in front, so a selection left in the other table does not count. The row
// number means an item or a rule depending on rulesShown(), and callers need both.
int SequencesDock::selectedRow() const {
    const QTableWidget *table = rulesShown() ? rules_ : items_;
    const auto rows = table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void SequencesDock::showRules(bool rules) {
    tabs_->setCurrentWidget(rules ? rules_ : items_);
}

// Replaces all rows, which also drops the selection and sets the hit cells to "0". Clearing
// stateShown_ matters even if the next state equals the last one: without it showState() would
// return early and leave the new rows with their starting values.
void SequencesDock::showSet(const SequenceSet &set, const QString &source) {
    source_->setText(source.isEmpty() ? QStringLiteral("No sequence file") : source);
    source_->setToolTip(source);
    rebuildItems(set);
    rebuildRules(set);
    stateShown_ = false; // the new rows show their state at the next showState
}

void SequencesDock::rebuildItems(const SequenceSet &set) {
    // Removing the rows also deletes the Send and Repeat buttons in them, so the vectors are
    // emptied with them and keep no pointers to deleted widgets.
    items_->setRowCount(0);
    sendButtons_.clear();
    repeatButtons_.clear();
    items_->setRowCount(static_cast<int>(set.items.size()));
    for (int row = 0; row < static_cast<int>(set.items.size()); ++row) {
        const SendItem &item = set.items[static_cast<std::size_t>(row)];
        // Only the first nine rows have a key, Ctrl+1 for row 0 to Ctrl+9 for row 8; from row 9 on
        // the cell is empty.
        items_->setItem(row, 0,
                        textCell(row < 9 ? QStringLiteral("Ctrl+%1").arg(row + 1) : QString()));
        items_->setItem(row, 1, textCell(QString::fromStdString(item.name)));
        QString whole;
        const QString preview = bytesPreview(item, whole);
        items_->setItem(row, 2, textCell(preview, whole));

        auto *send = new QToolButton(items_);
        send->setText(QStringLiteral("Send"));
        send->setToolTip(QStringLiteral("Send \"%1\" once").arg(QString::fromStdString(item.name)));
        // The row is captured by value and stays right because a changed set rebuilds every row.
        // Sorting the table or moving rows in place would make the buttons send the wrong item.
        connect(send, &QToolButton::clicked, this, [this, row] { callbacks_.send(row); });
        items_->setCellWidget(row, 3, send);
        sendButtons_.push_back(send);

        QToolButton *repeat = nullptr;
        // An interval of 0 means the item does not repeat, and its last cell stays empty. For an
        // interval of 500, a count of 3 gives "Every 500 ms, 3 times" and a count of 0 gives
        // "Every 500 ms until stopped".
        if (item.repeat.everyMs != 0) {
            repeat = new QToolButton(items_);
            repeat->setCheckable(true);
            repeat->setText(QStringLiteral("Repeat"));
            repeat->setToolTip(
                item.repeat.count == 0
                    ? QStringLiteral("Every %1 ms until stopped").arg(item.repeat.everyMs)
                    : QStringLiteral("Every %1 ms, %2 times")
                          .arg(item.repeat.everyMs)
                          .arg(item.repeat.count));
            // The toggle asks; the driver's state, shown by showState, is the answer.
            connect(repeat, &QToolButton::clicked, this,
                    [this, row](bool on) { callbacks_.repeat(row, on); });
            items_->setCellWidget(row, 4, repeat);
        }
        // Pushed even when null, so that repeatButtons_[i] and sendButtons_[i] belong to the same
        // item; showState() walks both with one index.
        repeatButtons_.push_back(repeat);
    }
    items_->resizeColumnsToContents();
}

void SequencesDock::rebuildRules(const SequenceSet &set) {
    // Filling column 0 emits itemChanged, which would call enableRule for each rule while the
    // table is still being built.
    const QSignalBlocker blocker(rules_);
    rules_->setRowCount(0);
    rules_->setRowCount(static_cast<int>(set.rules.size()));
    for (int row = 0; row < static_cast<int>(set.rules.size()); ++row) {
        const AnswerRule &rule = set.rules[static_cast<std::size_t>(row)];
        auto *on = new QTableWidgetItem;
        // Setting the flags outright leaves out ItemIsEditable: the box can be clicked, but the
        // cell takes no text.
        on->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        on->setCheckState(rule.enabled ? Qt::Checked : Qt::Unchecked);
        on->setToolTip(QStringLiteral("Answer while checked"));
        rules_->setItem(row, 0, on);
        // The name is passed with its length because data() alone does not promise a terminating
        // zero. The cell reads as format, colon, match.
        QString when = QString::fromLatin1(matchFormatName(rule.format).data(),
                                           static_cast<int>(matchFormatName(rule.format).size())) +
                       QStringLiteral(":") + QString::fromStdString(rule.match);
        if (rule.once) {
            when += QStringLiteral(" (once)");
        }
        rules_->setItem(row, 1, textCell(when));
        QString reply = QString::fromStdString(rule.reply);
        if (rule.mark) {
            reply += QStringLiteral(", marked");
        }
        rules_->setItem(row, 2, textCell(reply));
        rules_->setItem(row, 3, textCell(QStringLiteral("%1 ms").arg(rule.delayMs)));
        // A starting value only; showState() writes the real count here, in column 4.
        rules_->setItem(row, 4, textCell(QStringLiteral("0")));
    }
    rules_->resizeColumnsToContents();
}

// Brings the existing rows and the file row up to the given state. It returns at once when nothing
// differs from the state last shown, which keeps frequent calls cheap. The vectors may be shorter
// than the tables, so each index is checked before it is used.
void SequencesDock::showState(const State &state) {
    if (stateShown_ && sameState(state, shown_)) {
        return;
    }
    for (std::size_t i = 0; i < sendButtons_.size(); ++i) {
        sendButtons_[i]->setEnabled(state.canSend);
        if (QToolButton *repeat = repeatButtons_[i]) {
            repeat->setEnabled(state.canSend || repeat->isChecked());
            // setChecked() emits toggled but not clicked, so showing the state does not call the
            // repeat callback. An item beyond the end of repeating is shown as off.
            repeat->setChecked(i < state.repeating.size() && state.repeating[i]);
        }
    }
    {
        // Both the check state and the hit text emit itemChanged. Unblocked, a check state set
        // here would go back to the window as an enableRule command.
        const QSignalBlocker blocker(rules_);
        const int rows = rules_->rowCount();
        for (int row = 0; row < rows; ++row) {
            const auto index = static_cast<std::size_t>(row);
            // A rule beyond the end of enabled or hits keeps what its cells show now.
            if (index < state.enabled.size()) {
                rules_->item(row, 0)->setCheckState(state.enabled[index] ? Qt::Checked
                                                                         : Qt::Unchecked);
            }
            if (index < state.hits.size()) {
                rules_->item(row, 4)->setText(QString::number(state.hits[index]));
            }
        }
    }
    const FileSendStatus &file = state.file;
    // The row stays for a finished, cancelled or failed file so that its outcome can be read, and
    // goes when the state is Idle. The bar and Cancel show only while sending.
    fileRow_->setVisible(file.state != FileSendStatus::State::Idle);
    fileText_->setText(statusText(file));
    fileText_->setToolTip(fileText_->text());
    fileProgress_->setVisible(file.state == FileSendStatus::State::Sending);
    fileCancel_->setVisible(file.state == FileSendStatus::State::Sending);
    // An empty file counts as complete, which also avoids dividing zero by zero. 512 of 2048 bytes
    // give 0.25 and the bar's value 250; the clamp keeps the value within the bar's range should
    // sent exceed total.
    const double done =
        file.total == 0 ? 1.0 : static_cast<double>(file.sent) / static_cast<double>(file.total);
    fileProgress_->setValue(static_cast<int>(std::clamp(done, 0.0, 1.0) * 1000));
    // Kept for the comparison at the next call; stateShown_ says that shown_ matches the rows as
    // they are now.
    shown_ = state;
    stateShown_ = true;
}

} // namespace vexlor
