/*
 * Keeps a help context number as a dynamic property on a widget; on F1 the number is looked up
 * from the target widget through its parents and handed to dialogs().showHelp() with the help
 * folder.
 */
#include "forms/help_context.h"

#include "forms/application.h"
#include "forms/dialogs.h"

#include <QApplication>
#include <QCursor>
#include <QShortcut>
#include <QVariant>
#include <QWidget>

namespace vexlor::forms {

namespace {
constexpr const char *kProperty = "vexlorHelpContext";
}

void setHelpContext(QWidget *widget, int context) {
    widget->setProperty(kProperty, context);
}

int helpContextFor(const QWidget *widget) {
    for (const QWidget *w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant value = w->property(kProperty);
        // A property that was never set reads as an invalid QVariant, so a context of 0 set on
        // purpose also ends the walk here.
        if (value.isValid()) {
            return value.toInt();
        }
    }
    return 0;
}

void showHelp(QWidget *owner, int context) {
    dialogs().showHelp(owner, helpFolder(), context);
}

void installContextHelp(QWidget *window) {
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F1), window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, [window] {
        // The focused control answers first. Toolbar buttons take no focus, so with nothing
        // focused inside the window the control under the mouse answers instead.
        QWidget *target = QApplication::focusWidget();
        // The focus widget is application-wide and may lie in another window. isAncestorOf() is
        // false for window itself, so focus on the bare window also falls through to the mouse.
        if (target == nullptr || !window->isAncestorOf(target)) {
            target = QApplication::widgetAt(QCursor::pos());
            if (target == nullptr || !window->isAncestorOf(target)) {
                target = window;
            }
        }
        showHelp(window, helpContextFor(target));
    });
}

} // namespace vexlor::forms
