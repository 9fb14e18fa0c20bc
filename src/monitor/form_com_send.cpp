// The send line on the monitor window: the send mode, Enter Data, the Enter and Escape keys of
// EditSend, and the send itself with its history.
//
// A send is asked for by the Send button, F9 or Enter (ButtonSendClick). It takes the text at once
// and runs through Gate, so a send asked for while another command of the window waits (a send
// waiting for the queue, the ports closing) runs after it with the text the user sent, not with
// whatever the line shows by then. Its own work is done before it waits: the bytes are read from
// the text, the line shows the rebuilt text and the history has its new top entry; only then are
// the bytes handed to the capture thread. So after the wait nothing is left to do, and a wait
// that ends because the window closed, Clear ran or the session was deactivated (each of them
// calls cancelPendingSend) returns without touching the window or its TSerial.
//
// The queue takes at most 256 bytes; a longer send goes out as successive blocks, in order, each
// handed off once the capture loop has written the one before. Cancelling drops the blocks not
// yet handed off; a block in the queue stays there (the loop writes it on its next active pass).

#include "monitor/form_com.h"

#include "capture/serial.h"
#include "convert/send_text.h"
#include "forms/application.h"
#include "forms/combo_box.h"
#include "forms/toolbar_button.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QStringList>

#include <string>
#include <vector>

namespace vexlor {

namespace {

// The text as 8-bit characters: a character whose code is at most 255 is that byte; any other
// character (one code point, also where UTF-16 needs two units for it) becomes a single "?", so
// that the user sees in the log that something was replaced.
std::string eightBitText(const QString &text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (const char32_t code : text.toUcs4()) {
        bytes.push_back(code <= 0xFF ? static_cast<char>(code) : '?');
    }
    return bytes;
}

bool isLineKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// Enter and Escape in EditSend act when the key is released, and the keys are the send line's
// alone: their presses are consumed too, so the combo box never acts on them (on Enter it would
// select a history item matching the text, which it may match regardless of letter case, and so
// replace what the user typed). A held key repeats its press and release; only the real release
// acts, and only when its press reached the line too.
class SendKeys final : public QObject {
public:
    explicit SendKeys(TFormCom &form)
        : QObject(&form)
        , form_(form) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease) {
            return QObject::eventFilter(watched, event);
        }
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!isLineKey(key->key())) {
            return false;
        }
        if (key->isAutoRepeat()) {
            return true;
        }
        if (type == QEvent::KeyPress) {
            pressed_ = key->key();
        } else if (pressed_ == key->key()) {
            // Only a key pressed in the line acts: an Escape whose press closed the history
            // list arrives here with its release alone, and the line stays as typed.
            pressed_ = 0;
            form_.EditSendKeyUp(key->key());
        }
        return true;
    }

private:
    TFormCom &form_;
    int pressed_ = 0; // the line key last pressed in the line and not yet released
};

} // namespace

void TFormCom::composeSendKeys() {
    // What is sent is what the user typed: no completion from the history alters the text.
    EditSend->setCompleter(nullptr);
    auto *keys = new SendKeys(*this);
    EditSend->installEventFilter(keys);
    if (QLineEdit *edit = EditSend->lineEdit()) {
        edit->installEventFilter(keys);
    }
}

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

bool TFormCom::EditSendKeyUp(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ButtonSendClick();
        return true;
    case Qt::Key_Escape:
        EditSend->clearEditText();
        return true;
    default:
        return false;
    }
}

void TFormCom::ButtonSendClick() {
    // Always through Gate, also when called from code: a send waits with messages being
    // processed, and only Gate keeps Clear or closing from running inside that wait and
    // releasing the TSerial the send still waits on.
    const QString typed = EditSend->currentText();
    const std::uint64_t requestedIn = sendEpoch_;
    command([this, typed, requestedIn] { sendLine(typed, requestedIn); });
}

void TFormCom::sendLine(const QString &typed, std::uint64_t requestedIn) {
    // Cancelled before it began (it was asked for before a close, Clear or Active), or the
    // session is not active: the controls are disabled then, but a request may already be on
    // its way through Gate.
    if (closed_ || requestedIn != sendEpoch_ || !SerialThread().active()) {
        return;
    }
    const bool ascii = ButtonSendASCII->downState();
    SendPlan plan;
    if (!planSend(eightBitText(typed), ascii ? vexlor::SendMode::Ascii : vexlor::SendMode::Hex,
                  plan)) {
        return; // nothing but blanks: nothing is sent, the line and the history stay
    }
    // ASCII: the line keeps the text as typed (characters without an 8-bit code included);
    // hex: the line shows the bytes taken, two upper-case digits each.
    addToHistory(ascii ? typed : QString::fromLatin1(plan.sendText));
    if (refuseSendWhileLost()) {
        return;
    }

    auto cancel = std::make_shared<SendCancel>();
    sendCancel_ = cancel;
    const QPointer<TFormCom> self(this);
    handOffBytes(
        SerialThread(), plan.bytes, [] { forms::processMessages(); }, *cancel);
    if (self && sendCancel_ == cancel) {
        sendCancel_.reset();
    }
}

bool TFormCom::refuseSendWhileLost() {
    if (!SerialThread().portLost(vexlor::PortRole::Monitored)) {
        return false;
    }
    showNotice(vexlor::PortSession::sendRefusedText(portConfig()));
    return true;
}

void TFormCom::addToHistory(const QString &entry) {
    // The history is the drop-down list of EditSend; the rule (new entry on top, later equal
    // entries removed, exact comparison) works on the texts in UTF-8, which compare as the
    // texts themselves do.
    std::vector<std::string> history;
    history.reserve(static_cast<std::size_t>(EditSend->count()));
    for (int i = 0; i < EditSend->count(); ++i) {
        history.push_back(EditSend->itemText(i).toStdString());
    }
    addToSendHistory(history, entry.toStdString());

    QStringList items;
    items.reserve(static_cast<qsizetype>(history.size()));
    for (const std::string &item : history) {
        items << QString::fromStdString(item);
    }
    const QSignalBlocker quiet(EditSend);
    EditSend->clear();
    EditSend->addItems(items);
    EditSend->setCurrentIndex(0);
    EditSend->setEditText(entry);
}

void TFormCom::cancelPendingSend() {
    ++sendEpoch_;
    if (sendCancel_) {
        sendCancel_->requested.store(true);
    }
}

} // namespace vexlor
