// The send line's commands on the monitor window: the send mode, Enter Data, and the hook where
// the send itself goes.

#include "monitor/form_com.h"

#include "forms/combo_box.h"
#include "forms/toolbar_button.h"

#include <QAction>
#include <QLineEdit>

namespace vexlor {

void TFormCom::SetSendMode(SendMode mode) {
    const bool ascii = mode == SendMode::Ascii;
    (ascii ? ButtonSendASCII : ButtonSendHex)->setDownState(true);
    MenuActionSendHex->setChecked(!ascii);
    MenuActionSendASCII->setChecked(ascii);
}

void TFormCom::ButtonSendHexClick() {
    SetSendMode(SendMode::Hex);
}

void TFormCom::ButtonSendASCIIClick() {
    SetSendMode(SendMode::Ascii);
}

void TFormCom::MenuActionEnterDataClick() {
    EditSend->setFocus(Qt::ShortcutFocusReason);
    if (QLineEdit *edit = EditSend->lineEdit()) {
        edit->selectAll();
    }
}

void TFormCom::ButtonSendClick() {
    // The send line (reading the text, handing its bytes to the capture thread, the history)
    // is not part of this window yet.
    notAvailable(QStringLiteral("Sending data"));
}

void TFormCom::cancelPendingSend() {
    // A send waiting for the queue ends at once; a send that starts later clears the request.
    sendCancel_.requested.store(true);
}

} // namespace vexlor
