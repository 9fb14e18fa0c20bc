#pragma once
// TDockPane: a pane of a main window that the user can dock below or above the central widget,
// float, or close; its toggleAction() is the menu item that shows and hides it.

#include <QDockWidget>

class QMainWindow;

namespace vexlor::forms {

class TDockPane : public QDockWidget {
    Q_OBJECT
public:
    // A pane named objectName (for the window's saved layout) docked at the bottom of owner,
    // hidden until shown.
    TDockPane(const QString &title, const QString &objectName, QMainWindow *owner);
};

} // namespace vexlor::forms
