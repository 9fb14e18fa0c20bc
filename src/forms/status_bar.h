#pragma once
// A status bar of fixed-width panels with centred text, indexed from the left.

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
    std::vector<QLabel *> panels_;
};

} // namespace vexlor::forms
