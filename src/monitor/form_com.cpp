// The monitor window: creation and closing, Clear, the display-format command and the refresh
// tick. The composition is in form_com_compose.cpp, the port session's side in
// form_com_session.cpp, the send line's commands in form_com_send.cpp.

#include "monitor/form_com.h"
#include "monitor/window_sequences.h"

#include "capture/serial.h"
#include "components/real_scroll_bar.h"
#include "forms/application.h"
#include "forms/combo_box.h"
#include "forms/dialogs.h"
#include "forms/panel.h"
#include "forms/progress_task.h"
#include "forms/status_bar.h"
#include "forms/toolbar.h"
#include "forms/toolbar_button.h"
#include "monitor/find_bar.h"
#include "monitor/framed_log.h"
#include "monitor/log_finder.h"
#include "monitor/log_view.h"
#include "monitor/port_directory.h"

#include <QAction>
#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace vexlor {

TFormCom::TFormCom(QWidget *owner, PortOpener opener, std::unique_ptr<TSerial> serial)
    : QMainWindow(owner)
    , serial_(serial != nullptr ? std::move(serial) : std::make_unique<TSerial>())
    , Session(*this, std::move(opener)) {
    setWindowTitle(QStringLiteral("New Vexlor Window"));
    QFont formFont(QStringLiteral("MS Sans Serif"));
    formFont.setStyleHint(QFont::SansSerif);
    formFont.setPixelSize(11);
    setFont(formFont);
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

    composeToolbars();
    composeClientArea();
    composeMenus();
    connectCommands();
    setHelpContexts();
    composeViewOptions();
    composeFind();
    composeFrames();
    composeColours();
    composeSequences();
    composeLineControls();
    FormCreate();
}

TFormCom::~TFormCom() {
    // A window destroyed without closing (its frame went first) still ends its capture: the
    // TSerial stops its loop and releases ports and log when serial_ goes.
    forgetFind();  // the search thread lets go of the log before serial_ frees it
    haltFraming(); // and so does the frame worker
    // Before serial_ closes the descriptor it watches.
    tick_.reset();
}

QSize TFormCom::sizeHint() const {
    // The designed 620 x 409, or larger where the toolbars need more room in the font in use.
    return QMainWindow::sizeHint().expandedTo(QSize(620, 409));
}

std::vector<forms::MenuEntry> TFormCom::mergedMenus() const {
    return {{MenuAction, 3}, {MenuView, 3}};
}

PortSelection TFormCom::selection() const {
    PortSelection s;
    s.port = ComboPort->currentIndex();
    s.baud = ComboBaud->currentIndex();
    s.dataBits = ComboData->currentIndex();
    s.parity = ComboParity->currentIndex();
    s.handshake = ComboHS->currentIndex();
    s.thru = ComboThru->currentIndex();
    return s;
}

PortConfig TFormCom::portConfig() const {
    // The directory knows what stands behind a port for this run (the demo's devices).
    PortConfig config = portConfigOf(
        selection(), [](int number) { return PortDirectory::instance().deviceOf(number); });
    if (ComboThru->currentIndex() == kVirtualThruItem && !virtualThruPath_.empty()) {
        // Named by its path: the panel and every message show where the program is to look.
        config.thru = {virtualThruPath_, "pty:" + virtualThruPath_};
    }
    return config;
}

CellFormat TFormCom::displayFormat() const {
    return ButtonHex->downState()   ? CellFormat::Hex
           : ButtonDec->downState() ? CellFormat::Dec
                                    : CellFormat::Bin;
}

// --- Lifecycle -----------------------------------------------------------------------------

void TFormCom::FormCreate() {
    FileName.clear();
    // Selecting from code runs no change handler.
    for (forms::TComboBox *box :
         {ComboPort, ComboBaud, ComboData, ComboParity, ComboHS, ComboThru}) {
        box->setCurrentIndex(0);
    }
    savedLen_ = 0;
    // The window keeps its capture thread, and so the signal the tick watches, for its life.
    LogTick::Client &client = *this; // a private base: converted here, where it is visible
    tick_ = std::make_unique<LogTick>(client, SerialThread().hostSignal());
    loadRememberedSequences();
    if (!SerialThread().started()) {
        // Tried again, and said, once the window is up; the window stays usable, and Active or
        // Clear try again.
        QTimer::singleShot(0, this, [this] {
            if (!closed_) {
                captureThreadRuns();
            }
        });
    }
}

void TFormCom::FormClose() {
    rememberLayout();
    forgetFind();
    endSequenceSends();
    SerialThread().setAnswers(nullptr);
    StopCapture();
    closed_ = true;
    emit formClosed(this);
}

void TFormCom::closeEvent(QCloseEvent *event) {
    if (closed_) {
        event->accept();
        return;
    }
    if (forms::progressRunning() || !askToKeepCapture()) {
        // A file operation waits for its worker further down this call stack (the close came
        // from the window system): the window stays until it has ended.
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TFormCom::StopCapture() {
    // A stopped capture does not grow: the tick ends with it.
    tick_->halt();
    sends_.drop();
    if (SerialThread().active()) {
        ClosePorts();
    }
    SerialThread().stop();
    PanelIn->setLastLen(-1);
    usage_->showNow(); // the tick that would have shown a count held back is gone
}

void TFormCom::command(const std::function<void()> &handler) {
    if (closed_) {
        return;
    }
    handler();
    // Whatever the command changed (the session, the format, the buttons) shows at the next
    // tick.
    tick_->wake();
}

// --- Clear ---------------------------------------------------------------------------------

void TFormCom::ButtonClearClick() {
    // Answering No leaves the session and the sends waiting for the loop alone.
    if (closed_ || !forms::dialogs().confirm(this, QStringLiteral("Clear all logs?"),
                                             QStringLiteral("Confirmation"))) {
        return;
    }
    command([this] { clearLogs(); });
}

void TFormCom::clearLogs() {
    const bool wasActive = SerialThread().active();
    forgetFind(); // a search of the log ends before the log is emptied
    haltFraming();
    if (wasActive) {
        ClosePorts(); // the loop is quiescent: the log is ours to write
    }
    sends_.drop();
    SerialThread().log().setLength(0);
    resetLineStates();
    replaceAnswerMarks({});
    PanelIn->setLastLen(-1); // the next tick redraws
    savedLen_ = 0;           // an empty log: nothing in it to lose
    usage_->newCapture();
    if (wasActive) {
        OpenPorts();
    } else {
        captureThreadRuns(); // a thread the system refused is tried again
    }
    restartFraming(false);
}

// --- Display format ------------------------------------------------------------------------

void TFormCom::ButtonDispClick(QObject *sender) {
    // A toolbar button has changed its own down state by the group rules before this runs; a
    // menu item acts by its tag.
    if (auto *item = qobject_cast<QAction *>(sender)) {
        switch (item->data().toInt()) {
        case 1:
            ButtonHex->setDownState(true);
            break;
        case 2:
            ButtonDec->setDownState(true);
            break;
        case 3:
            ButtonBin->setDownState(true);
            break;
        case 4:
            ButtonASCII->setDownState(!ButtonASCII->downState());
            break;
        default:
            break;
        }
    }
    MenuViewHex->setChecked(ButtonHex->downState());
    MenuViewDec->setChecked(ButtonDec->downState());
    MenuViewBin->setChecked(ButtonBin->downState());
    MenuViewASCII->setChecked(ButtonASCII->downState());
    PanelInResize();
    // The panel's own repaint does not reach its children: the rows are repainted on their own.
    PanelIn->repaint();
    PanelIn->paintIn()->repaint();
}

void TFormCom::syncMenuChecks() {
    MenuActionActive->setChecked(activeShown_);
    MenuViewHex->setChecked(ButtonHex->downState());
    MenuViewDec->setChecked(ButtonDec->downState());
    MenuViewBin->setChecked(ButtonBin->downState());
    MenuViewASCII->setChecked(ButtonASCII->downState());
    MenuActionSendHex->setChecked(ButtonSendHex->downState());
    MenuActionSendASCII->setChecked(ButtonSendASCII->downState());
}

// --- Refresh (the tick's client) ---------------------------------------------------------

bool TFormCom::refresh() {
    const std::int32_t logLen = SerialThread().log().length();
    const bool grew = logLen != PanelIn->lastLen();
    if (grew) {
        framed_->wake();            // frames, if any, are found off this thread
        PanelIn->followLog(logLen); // repaints when the rows in view changed
    }
    if (SerialThread().portEventsWaiting()) {
        // The configuration names the ports in the notices; built only when there is one.
        showSession(Session.reportPortEvents(SerialThread(), portConfig()));
    }
    feedSends();
    setSendControlsEnabled(SerialThread().active());
    refreshLines();
    updateShownCaption();
    usage_->update();
    refreshSequences();
    UpdateButtonFonts(this);
    return grew;
}

bool TFormCom::handOverSends() {
    feedSends();
    return sends_.waiting() > 0;
}

bool TFormCom::caughtUp() const {
    return SerialThread().log().length() == PanelIn->lastLen() &&
           !SerialThread().portEventsWaiting();
}

bool TFormCom::outOfView() const {
    return !isVisible() || window()->isMinimized();
}

void TFormCom::stoodStill() {
    usage_->showNow();
    PanelIn->scrollIn()->settle(); // the thumb's last creep under the growth shows now
}

int TFormCom::paceMs() const {
    // Sends are handed over a block a tick: while any wait, the tick keeps the frame pace
    // however fast the log grows.
    return sends_.waiting() > 0 ? PanelIn->framePaceMs() : PanelIn->followPaceMs();
}

void TFormCom::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    // The top-level window may be another one than at the last show (the frame adopts windows).
    QWidget *top = window();
    if (top != this && top != topWatched_) {
        if (topWatched_ != nullptr) {
            topWatched_->removeEventFilter(this);
        }
        topWatched_ = top;
        top->installEventFilter(this);
        connect(top, &QObject::destroyed, this, [this, top] {
            if (topWatched_ == top) {
                topWatched_ = nullptr;
            }
        });
    }
    tick_->wake();
}

bool TFormCom::eventFilter(QObject *watched, QEvent *event) {
    if (watched == topWatched_ &&
        (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Show)) {
        if (tick_) { // null while the window is being destroyed
            tick_->wake();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFormCom::setSendControlsEnabled(bool enabled) {
    // Only the tick enables or disables these eight, so the state it set last is the state they
    // have: an idle tick compares one flag and touches no control.
    if (sendControlsShown_ == (enabled ? 1 : 0)) {
        return;
    }
    sendControlsShown_ = enabled ? 1 : 0;
    for (QWidget *control :
         std::initializer_list<QWidget *>{EditSend, ButtonSend, ButtonSendHex, ButtonSendASCII}) {
        control->setEnabled(enabled);
    }
    for (QAction *item :
         {MenuActionEnterData, MenuActionSend, MenuActionSendHex, MenuActionSendASCII}) {
        item->setEnabled(enabled);
    }
}

void TFormCom::UpdateButtonFonts(QObject *control) {
    // The docks are edges of this window, so every toolbar, docked or floating, is a direct
    // child of it. The window's toolbars and each toolbar's buttons are known lists, so the walk
    // runs over a dozen buttons, and a button's font changes only when its down state did.
    auto updateToolbar = [](forms::TToolbar *toolbar) {
        for (forms::TToolbarButton *button : toolbar->buttons()) {
            button->updateCaptionFont();
        }
    };
    if (control == this) {
        for (forms::TToolbar *toolbar :
             {ToolbarPort, ToolbarThru, ToolbarSend, ToolbarAction, ToolbarDisplay, ToolbarLines}) {
            updateToolbar(toolbar);
        }
        return;
    }
    if (auto *toolbar = qobject_cast<forms::TToolbar *>(control)) {
        updateToolbar(toolbar);
        return;
    }
    for (QObject *child : control->children()) {
        if (auto *button = qobject_cast<forms::TToolbarButton *>(child)) {
            button->updateCaptionFont();
        } else if (child->isWidgetType()) {
            UpdateButtonFonts(child);
        }
    }
}

// --- Log view ------------------------------------------------------------------------------

void TFormCom::PanelInResize() {
    // The range counts the entries the last tick saw, never the live log.
    PanelIn->setDisplayFormat(displayFormat(), ButtonASCII->downState());
    PanelIn->PanelInResize();
}

void TFormCom::notAvailable(const QString &what) {
    forms::dialogs().information(this, QStringLiteral("%1 is not available yet.").arg(what));
}

} // namespace vexlor
