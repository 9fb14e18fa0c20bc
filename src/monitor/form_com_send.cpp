// The send line on the monitor window: the send mode, Enter Data, the Enter and Escape keys of
// EditSend, and the send itself with its history.
//
// A send is asked for by the Send button, F9 or Enter (ButtonSendClick). It takes the text at
// once: the bytes are read from it, the line shows the rebuilt text and the history has its new
// top entry. The bytes then join those of earlier sends in sends_ and go to the capture thread's
// queue (at most 256 bytes) block by block, in order: the first now if the queue is free, each
// further one when the thread's signal wakes the tick after it freed the queue. Nothing waits,
// so a send asked for while an earlier one is still going out follows it, and closing the window,
// Clear or the end of the session drop what has not reached the queue.
#include "monitor/form_com.h"

#include "capture/serial.h"
#include "convert/send_text.h"
#include "forms/combo_box.h"
#include "forms/toolbar_button.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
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
    const QString typed = EditSend->currentText();
    command([this, &typed] { sendLine(typed); });
}

void TFormCom::sendLine(const QString &typed) {
    // The controls are disabled while the session is not active, but a key may still arrive.
    if (!SerialThread().active()) {
        return;
    }
    const bool ascii = ButtonSendASCII->downState();
    SendPlan plan;
    if (!planSend(eightBitText(typed), ascii ? SendMode::Ascii : SendMode::Hex, plan)) {
        return; // nothing but blanks: nothing is sent, the line and the history stay
    }
    // ASCII: the line keeps the text as typed (characters without an 8-bit code included);
    // hex: the line shows the bytes taken, two upper-case digits each.
    addToHistory(ascii ? typed : QString::fromLatin1(plan.sendText));
    if (refuseSendWhileLost()) {
        return;
    }
    sends_.add(plan.bytes);
    feedSends();
}

void TFormCom::feedSends() {
    if (sends_.waiting() > 0) {
        sends_.feed(SerialThread());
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

} // namespace vexlor
