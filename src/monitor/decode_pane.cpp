/*
 * Turns one decoded frame into a rich-text heading and a table of its fields, and turns a selected
 * row back into a range of log entries. showFrame keeps a copy of the frame and stores each
 * field's offset and length in its row; fieldChanged later combines the two, so it needs neither
 * the log nor the description. A frame_ of -1 means nothing is shown, and then fieldChanged
 * reports an empty range whatever shown_ still holds. Both callbacks are optional and are tested
 * before each call.
 */
#include "monitor/decode_pane.h"

#include "decode/verdict_text.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vexlor {

namespace {
// Column numbers of the table, in the order of the header labels. Meaning has to stay last: it is
// the section that stretches, and the resize loop in showFrame stops before it.
enum Column { Name, Bytes, Value, Meaning };
// Both roles sit on the Name column's cell, where fieldChanged reads them back, so the numbers
// need not be parsed out of the Bytes text.
constexpr int kOffsetRole = Qt::UserRole;
constexpr int kLengthRole = Qt::UserRole + 1;
} // namespace

// Offsets count from 0 within the frame and the end is inclusive: offset 3 with length 2 gives
// "3-4". Length 0 returns early, since the range formula would put the end before the start.
QString fieldBytesText(const DecodedField &field) {
    if (field.length == 0) {
        return {};
    }
    if (field.length == 1) {
        return QString::number(field.offset);
    }
    return QStringLiteral("%1-%2").arg(field.offset).arg(field.offset + field.length - 1);
}

DecodePane::DecodePane(QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    heading_ = new QLabel(this);
    heading_->setTextFormat(Qt::RichText);
    heading_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    heading_->setWordWrap(true);
    // Room for the three lines of a frame's heading from the start: a click on a row near the
    // log's bottom would otherwise shrink the log and hide the row just clicked.
    heading_->setMinimumHeight(3 * heading_->fontMetrics().lineSpacing());
    heading_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // mid(6) drops the prefix, so "frame:12" yields 12. The prefix is tested as well because mid
    // would cut six characters off any other link too, and ok rejects a rest that is not a number.
    connect(heading_, &QLabel::linkActivated, this, [this](const QString &link) {
        bool ok = false;
        const int frame = link.mid(6).toInt(&ok); // "frame:N"
        if (link.startsWith(QStringLiteral("frame:")) && ok && OnPeerActivated) {
            OnPeerActivated(frame);
        }
    });
    fields_ = new QTreeWidget(this);
    fields_->setColumnCount(4);
    fields_->setHeaderLabels({QStringLiteral("Field"), QStringLiteral("Bytes"),
                              QStringLiteral("Value"), QStringLiteral("Meaning")});
    fields_->setRootIsDecorated(false);
    fields_->setUniformRowHeights(true);
    fields_->setSelectionMode(QAbstractItemView::SingleSelection);
    fields_->header()->setStretchLastSection(true);
    // In a low window the pane shrinks to its heading, the fields' header and one field (the
    // rest scrolls), leaving the log its rows.
    fields_->setMinimumHeight(fields_->header()->sizeHint().height() +
                              fields_->fontMetrics().lineSpacing() * 5 / 4 +
                              2 * fields_->frameWidth());
    layout->addWidget(heading_);
    layout->addWidget(fields_, 1);
    connect(fields_, &QTreeWidget::itemSelectionChanged, this, [this] { fieldChanged(); });
    showNothing(QStringLiteral("Click a frame in the log to see its fields."));
}

// Adds up the same parts as the minimum heights set in the constructor, but with three field rows
// instead of one. A row counts as 5/4 of the line spacing: at 16 pixels the three rows take 3 * 16
// * 5 / 4 = 60.
QSize DecodePane::sizeHint() const {
    constexpr int kFieldRows = 3;
    const QMargins margins = layout()->contentsMargins();
    const int fields = fields_->header()->sizeHint().height() +
                       kFieldRows * fields_->fontMetrics().lineSpacing() * 5 / 4 +
                       2 * fields_->frameWidth();
    return {QWidget::sizeHint().width(), margins.top() + heading_->minimumHeight() +
                                             layout()->spacing() + fields + margins.bottom()};
}

// Replaces the whole content. The selection of the previous frame goes with its rows, and
// OnFieldSelected is not called for that.
void DecodePane::showFrame(std::int32_t index, const Frame &frame, const FrameCheck &check,
                           const FrameDescription &description) {
    frame_ = index;
    shown_ = frame;
    QString text =
        QStringLiteral("Frame %1, %2, %3 bytes: %4")
            .arg(index)
            .arg(frame.received() ? QStringLiteral("received") : QStringLiteral("transmitted"))
            .arg(frame.count)
            .arg(QString::fromStdString(description.summary));
    text += QStringLiteral("\nVerdict: ") + QString::fromStdString(verdictText(check));
    const QString exchange = QString::fromStdString(exchangeText(check));
    if (!exchange.isEmpty()) {
        text += QStringLiteral("\n") + exchange;
    }
    plainHeading_ = text;
    // Escaping comes first, so that a "<" from the decoder's texts shows as a character; the line
    // breaks and the link are markup and must be added afterwards or they would be escaped too.
    QString html = text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    if (check.peer != noFrame) {
        // The other frame's number, where the exchange names it, links to it.
        const QString number = QStringLiteral("frame %1").arg(check.peer);
        // Searched from the end because the exchange is the last line of the heading, while the
        // summary before it may contain the same words. Without a match the heading stays free of
        // links.
        const qsizetype at = html.lastIndexOf(number);
        if (at >= 0) {
            html.replace(at, number.size(),
                         QStringLiteral("<a href=\"frame:%1\">%2</a>").arg(check.peer).arg(number));
        }
    }
    heading_->setText(html);
    heading_->setStyleSheet(isBadFrame(check) ? QStringLiteral("color: #a00000") : QString());
    // Clearing a table with a selected row would emit itemSelectionChanged and run fieldChanged
    // while the rows are being replaced. The blocker holds until the method returns.
    const QSignalBlocker quiet(fields_);
    fields_->clear();
    for (const DecodedField &field : description.fields) {
        auto *item = new QTreeWidgetItem(fields_);
        item->setText(Name, QString::fromStdString(field.name));
        item->setText(Bytes, fieldBytesText(field));
        item->setText(Value, QString::fromStdString(field.value));
        item->setText(Meaning, QString::fromStdString(field.meaning));
        item->setData(Name, kOffsetRole, static_cast<qulonglong>(field.offset));
        item->setData(Name, kLengthRole, static_cast<qulonglong>(field.length));
    }
    for (int c = Name; c < Meaning; ++c) {
        fields_->resizeColumnToContents(c);
    }
}

void DecodePane::showNothing(const QString &why) {
    frame_ = -1;
    plainHeading_ = why;
    heading_->setText(why.toHtmlEscaped());
    heading_->setStyleSheet(QString());
    const QSignalBlocker quiet(fields_);
    fields_->clear();
}

QString DecodePane::heading() const {
    return plainHeading_;
}

// Either branch goes through the table's own selection, so the owner hears of a change by way of
// fieldChanged, as after a click. Any row out of range clears the selection, not just -1.
void DecodePane::selectField(int row) {
    if (row < 0 || row >= fields_->topLevelItemCount()) {
        fields_->clearSelection();
        return;
    }
    fields_->setCurrentItem(fields_->topLevelItem(row));
}

// Runs on every selection change of the table, including one that leaves no row selected; that
// case is reported as 0, 0.
void DecodePane::fieldChanged() {
    if (!OnFieldSelected) {
        return;
    }
    const QList<QTreeWidgetItem *> chosen = fields_->selectedItems();
    if (chosen.isEmpty() || frame_ < 0) {
        OnFieldSelected(0, 0);
        return;
    }
    // Offsets are relative to the frame, and shown_.first makes them log entries. In a frame with
    // first 100 and count 8, a field at offset 3 with length 2 becomes entry 103, count 2.
    const auto offset =
        static_cast<std::int64_t>(chosen.front()->data(Name, kOffsetRole).toULongLong());
    auto length = static_cast<std::int64_t>(chosen.front()->data(Name, kLengthRole).toULongLong());
    std::int64_t first = shown_.first + offset;
    if (length == 0 || offset >= shown_.count) {
        first = shown_.first; // implied by the frame: all of it
        length = shown_.count;
    }
    // Cuts a field that runs past the frame's end: with first 100 and count 8, offset 6 and length
    // 4 leave min(4, 8 - 6) = 2 entries. For the whole frame the subtraction is 0 and the length
    // stays as it is.
    length = std::min<std::int64_t>(length, shown_.count - (first - shown_.first));
    OnFieldSelected(first, static_cast<std::int32_t>(length));
}

} // namespace vexlor
