/*
 * Configures the pane entirely in its constructor, so its creator only has to show it.
 */
#include "forms/dock_pane.h"

#include <QMainWindow>

namespace vexlor::forms {

TDockPane::TDockPane(const QString &title, const QString &objectName, QMainWindow *owner)
    : QDockWidget(title, owner) {
    setObjectName(objectName);
    setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    // owner is used unchecked here, so it must not be null.
    owner->addDockWidget(Qt::BottomDockWidgetArea, this);
    hide();
}

} // namespace vexlor::forms
