#pragma once
// Docks along a window's edges and the toolbars docked in them.
//
// A TDock stands for one edge of a QMainWindow. Toolbars are added to it row by row; within a
// row they follow each other in the order added. The user can drag a toolbar within its dock,
// float it and dock it again at any edge, but cannot close it: toolbars have no close button and
// the window offers no menu to hide them. A floating toolbar shows its caption.

#include <QToolBar>

#include <vector>

class QMainWindow;

namespace vexlor::forms {

class TToolbarButton;

class TToolbar : public QToolBar {
    Q_OBJECT
public:
    TToolbar(const QString &caption, QWidget *parent = nullptr);

    // The caption shown at the start of the toolbar while it floats.
    QAction *captionAction() const { return captionAction_; }

    // Adds a transparent text label.
    QWidget *addLabel(const QString &text);

    // The toolbar buttons on this toolbar, in the order added. Gathered again only after the
    // toolbar's children changed, so asking on every refresh tick costs next to nothing.
    const std::vector<TToolbarButton *> &buttons();

protected:
    void childEvent(QChildEvent *event) override;
    bool event(QEvent *event) override;

private:
    void showCaptionWhileFloating();

    std::vector<TToolbarButton *> buttons_;
    bool buttonsKnown_ = false;
    QAction *captionAction_ = nullptr;
};

class TDock {
public:
    TDock(QMainWindow *window, Qt::ToolBarArea edge);

    // Places toolbar in the given row (0 = nearest the window's edge). Rows are added in order:
    // row r may be used once rows 0..r-1 hold a toolbar.
    void addToolbar(TToolbar *toolbar, int row);

    Qt::ToolBarArea edge() const { return edge_; }

private:
    QMainWindow *window_;
    Qt::ToolBarArea edge_;
    int rows_ = 0; // rows started so far
};

} // namespace vexlor::forms
