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
    // handler: the drop-down list shows texts in full and is wide enough for every one; the
    // closed box shows the item's entry of shortTexts (the item's text where there is none) and
    // gives the full text in its tooltip. The closed box fits the longest short text, never
    // below its designed width, so that long names never push a toolbar's other controls out.
    void setItemTexts(const QStringList &texts, const QStringList &shortTexts);
    // What the closed box shows for the current item.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showFullTextInTip();

    int designWidth_;
    QStringList shortTexts_;
};

class TEditComboBox : public QComboBox {
    Q_OBJECT
public:
    TEditComboBox(int width, int height, QWidget *parent = nullptr);
};

} // namespace vexlor::forms
