#pragma once
// Context help: every window and control may carry a help context number; F1 asks the help
// window for the context of the control that has the focus, else of the nearest enclosing
// widget that carries one.

class QWidget;

namespace vexlor::forms {

void setHelpContext(QWidget *widget, int context);
// The context of widget or of its nearest ancestor that has one; 0 when none has.
int helpContextFor(const QWidget *widget);

// Opens the user guide at the page for context through dialogs().showHelp().
void showHelp(QWidget *owner, int context);

// F1 anywhere in window (a top-level widget and its children) shows the help for the focused
// control; when nothing inside has the focus, for the control under the mouse (toolbar buttons
// take no focus), else for window itself.
void installContextHelp(QWidget *window);

} // namespace vexlor::forms
