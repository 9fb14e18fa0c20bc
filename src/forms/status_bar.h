#pragma once
// A status bar of panels with centred text, indexed from the left. Each panel has its designed
// width and grows when its text needs more room in the font in use (never below that width),
// also when that font changes after the text was set. In a window too short for its toolbars and
// the bar, the bar hides rather than cover the toolbars.

#include <QStatusBar>

#include <vector>

class QLabel;

namespace vexlor::forms {

class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TStatusBar(QWidget *parent = nullptr);

    // Adds a panel of width pixels at the right of the others; returns its index.
    int addPanel(int width, Qt::Alignment alignment = Qt::AlignCenter);
    int panelCount() const { return static_cast<int>(panels_.size()); }

    QString panelText(int index) const;
    void setPanelText(int index, const QString &text);
    QString panelToolTip(int index) const;
    void setPanelToolTip(int index, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitPanel(std::size_t index);
    void stepAsideWhenTooShort();

    std::vector<QLabel *> panels_;
    std::vector<int> widths_; // designed widths, pixels
};

} // namespace vexlor::forms
