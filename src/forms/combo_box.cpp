/*
 * Lets a closed drop-down box show a shorter text than its list does. setItemTexts() puts the full
 * texts into the items, keeps the short ones in shortTexts_ and sets the widths of box and list.
 * shownText() chooses between the two, and both painting and the tooltip rely on it. The editable
 * box below shares none of this and just fixes its size and insert policy.
 */
#include "forms/combo_box.h"

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace vexlor::forms {

TComboBox::TComboBox(int width, const QStringList &items, QWidget *parent)
    : QComboBox(parent)
    , designWidth_(width) {
    setEditable(false);
    addItems(items);
    setMaxVisibleItems(static_cast<int>(items.size()));
    // The designed width, or wider where the font in use would cut the longest item.
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setFixedWidth(std::max(width, sizeHint().width()));
    // Connected after the items are added, so the automatic selection of the first item does not
    // call it.
    connect(this, &QComboBox::currentIndexChanged, this, [this] { showFullTextInTip(); });
}

void TComboBox::setItemTexts(const QStringList &texts, const QStringList &shortTexts) {
    int longest = 0;
    int longestShort = 0;
    shortTexts_ = shortTexts;
    for (int i = 0; i < count() && i < texts.size(); ++i) {
        setItemText(i, texts[i]);
        longest = std::max(longest, fontMetrics().horizontalAdvance(texts[i]));
    }
    for (int i = 0; i < count(); ++i) {
        longestShort = std::max(
            longestShort,
            fontMetrics().horizontalAdvance(i < shortTexts_.size() ? shortTexts_[i] : itemText(i)));
    }
    // What the style adds around the text: frame, margins, the arrow.
    const int full = sizeHint().width();
    // The rest of the size hint is what surrounds the text. With a hint of 180 and a longest text
    // of 150 it is 30; a longest short text of 60 then needs 90, and a designed width of 100 wins.
    const int chrome = std::max(0, full - longest);
    setFixedWidth(std::max(designWidth_, longestShort + chrome));
    view()->setMinimumWidth(full);
    // Changing an item's text leaves the index alone, so currentIndexChanged does not refresh the
    // tooltip here.
    showFullTextInTip();
}

// Falls back to the item's own text when nothing is selected or the short list ends before the
// index.
QString TComboBox::shownText() const {
    const int index = currentIndex();
    return index >= 0 && index < shortTexts_.size() ? shortTexts_[index] : currentText();
}

void TComboBox::showFullTextInTip() {
    const QString full = currentText();
    setToolTip(full != shownText() ? full : QString());
}

void TComboBox::paintEvent(QPaintEvent *) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // initStyleOption() has filled in the full text, so it must be replaced before the label is
    // drawn.
    option.currentText = fontMetrics().elidedText(shownText(), Qt::ElideRight, field.width() - 2);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void TComboBox::pick(int index) {
    setCurrentIndex(index);
    // Emitted even when index is already current, a case in which setCurrentIndex() signals no
    // change.
    emit activated(index);
}

TEditComboBox::TEditComboBox(int width, int height, QWidget *parent)
    : QComboBox(parent) {
    setEditable(true);
    // The history is kept by the send line itself, not by the box.
    setInsertPolicy(QComboBox::NoInsert);
    setFixedWidth(width);
    setMinimumHeight(height);
}

} // namespace vexlor::forms
