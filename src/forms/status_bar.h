#pragma once
// A status bar of panels with centred text, indexed from the left. Each panel has its designed
// width and grows when its text needs more room in the font in use (never below that width).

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

private:
    void fitPanel(std::size_t index);

    std::vector<QLabel *> panels_;
    std::vector<int> widths_; // designed widths, pixels
};

} // namespace vexlor::forms
