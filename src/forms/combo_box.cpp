#include "forms/combo_box.h"

namespace vexlor::forms {

TComboBox::TComboBox(int width, const QStringList &items, QWidget *parent)
    : QComboBox(parent) {
    setEditable(false);
    setFixedWidth(width);
    addItems(items);
    setMaxVisibleItems(items.size());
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
