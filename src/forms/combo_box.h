#pragma once
// The toolbars' combo boxes: a drop-down list the user can only pick from, and an editable box
// with a drop-down list of earlier entries.
//
// Selecting an item from code (setCurrentIndex) runs no change handler: handlers connect to
// activated(), which only the user's pick emits. pick() does what the user's pick does.

#include <QComboBox>
#include <QStringList>

namespace vexlor::forms {

class TComboBox : public QComboBox {
    Q_OBJECT
public:
    // width: pixels, widened where the font in use needs more room for the longest item.
    TComboBox(int width, const QStringList &items, QWidget *parent = nullptr);

    // Selects index as the user would, then emits activated(index).
    void pick(int index);

    // New texts for the items (as many as there are), keeping the selection and running no
    // handler. The box widens or narrows to fit the longest text up to maxTextWidth pixels of
    // text, never below its designed width; a longer current text is shown cut with "…", and
    // the drop-down list is wide enough for every text in full.
    void setItemTexts(const QStringList &texts, int maxTextWidth);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int designWidth_;
};

class TEditComboBox : public QComboBox {
    Q_OBJECT
public:
    TEditComboBox(int width, int height, QWidget *parent = nullptr);
};

} // namespace vexlor::forms
