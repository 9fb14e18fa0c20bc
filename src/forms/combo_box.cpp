#include "forms/combo_box.h"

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
}

void TComboBox::setItemTexts(const QStringList &texts) {
    for (int i = 0; i < count() && i < texts.size(); ++i) {
        setItemText(i, texts[i]);
    }
    setFixedWidth(std::max(designWidth_, sizeHint().width()));
}

void TComboBox::pick(int index) {
    setCurrentIndex(index);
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
