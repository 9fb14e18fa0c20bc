// The monitor window: creation and closing, Clear, the display-format command and the refresh
// tick. The composition is in form_com_compose.cpp, the port session's side in
// form_com_session.cpp, the send line's commands in form_com_send.cpp.

#include "monitor/form_com.h"

#include "capture/log_room_notes.h"
#include "capture/serial.h"
#include "forms/application.h"
#include "forms/combo_box.h"
#include "forms/dialogs.h"
#include "forms/panel.h"
#include "forms/status_bar.h"
#include "forms/toolbar.h"
#include "forms/toolbar_button.h"
#include "monitor/find_bar.h"
#include "monitor/log_finder.h"
#include "monitor/log_view.h"

#include <QAction>
#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace vexlor {

namespace {
// Shortest time between two texts of the usage panel while the log keeps growing (ms).
constexpr qint64 kUsagePaceMs = 250;
} // namespace

TFormCom::TFormCom(QWidget *owner, PortOpener opener)
    : QMainWindow(owner)
    , Session(*this, std::move(opener))
    , tickClock_(forms::tickCount) {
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
    composeTimer();
    connectCommands();
    setHelpContexts();
    composeViewOptions();
    composeFind();
    FormCreate();
}

TFormCom::~TFormCom() {
    // A window destroyed without closing (its frame went first) still ends its capture: the
    // TSerial stops its loop and releases ports and log when Capture goes. A send still waiting
    // for the queue stops waiting and touches neither the window nor the TSerial again.
    cancelPendingSend();
    forgetFind(); // the search thread lets go of the log before Capture frees it
    Timer->stop();
    unwatchLogGrowth(); // before Capture closes the descriptor it watches
    Gate.discardPending();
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
    return portConfigOf(selection(), {});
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
    StartCapture();
}

void TFormCom::FormClose() {
    rememberLayout();
    forgetFind();
    StopCapture();
    closed_ = true;
    // Whatever arrived while the capture stopped belongs to a window that is going away.
    Gate.discardPending();
    emit formClosed(this);
}

void TFormCom::closeEvent(QCloseEvent *event) {
    if (closed_) {
        event->accept();
        return;
    }
    if (Gate.busy()) {
        // A command of this window is waiting (ports closing, capture stopping, a send). Closing
        // now would free what that wait still uses: close once it has returned.
        event->ignore();
        cancelPendingSend();
        if (!closeQueued_) {
            closeQueued_ = true;
            Gate.run([this] {
                closeQueued_ = false;
                if (closed_ || (!closeAnswered_ && !answerSaveQuestion())) {
                    return;
                }
                FormClose();
                if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
                    sub->close();
                } else {
                    close();
                }
            });
        }
        return;
    }
    if (!askToKeepCapture()) {
        event->ignore();
        return;
    }
    Gate.run([this] { FormClose(); });
    event->accept();
}

void TFormCom::StartCapture() {
    forgetFind(); // a search of the earlier log ends before that log goes
    PanelIn->setLastLen(-1);
    savedLen_ = 0;      // a new, empty log: nothing in it to lose
    unwatchLogGrowth(); // the TSerial it watches is released next
    vexlor::StartCapture(Capture, [this](bool on) { on ? Timer->start() : Timer->stop(); });
    watchLogGrowth();
}

void TFormCom::StopCapture() {
    PanelIn->setLastLen(-1);
    // A stopped capture does not grow; its log is shown by the ticks the commands start.
    if (growthWatch_ != nullptr) {
        growthWatch_->setEnabled(false);
    }
    vexlor::StopCapture(
        Capture, Session, [this](bool on) { on ? Timer->start() : Timer->stop(); },
        [this] { processMessages(); });
}

void TFormCom::command(std::function<void()> handler, bool endsWaitingSend) {
    if (closed_) {
        return;
    }
    if (endsWaitingSend && Gate.busy()) {
        cancelPendingSend();
    }
    Gate.run([this, handler = std::move(handler)] {
        if (!closed_) {
            handler();
            // Whatever the command changed (the session, the format, the buttons) shows at the
            // next tick.
            wakeTick();
        }
    });
}

// --- Clear ---------------------------------------------------------------------------------

void TFormCom::ButtonClearClick() {
    // The question comes before the command: answering No must leave a send that is waiting
    // for the loop alone, and only a Yes ends it (the clear then runs as a command like any).
    if (closed_ || !forms::dialogs().confirm(this, QStringLiteral("Clear all logs?"),
                                             QStringLiteral("Confirmation"))) {
        return;
    }
    command([this] { clearLogs(); }, true);
}

void TFormCom::clearLogs() {
    const bool wasActive = SerialThread().active();
    StopCapture();
    StartCapture();
    if (wasActive) {
        OpenPorts();
    }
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
    processMessages();
    PanelInResize();
    // The panel's own repaint does not reach its children: the rows are repainted on their own.
    PanelIn->repaint();
    PaintIn->repaint();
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

// --- Refresh tick --------------------------------------------------------------------------

void TFormCom::setTickClock(std::function<std::uint32_t()> clock) {
    tickClock_ = std::move(clock);
}

void TFormCom::TimerTimer() {
    if (timerBusy_) {
        return;
    }
    timerBusy_ = true;
    const std::uint32_t started = tickClock_();

    const std::int32_t logLen = SerialThread().log().length();
    const bool grew = logLen != Capture.LastLen;
    if (grew) {
        Capture.LastLen = logLen;
        followLog(); // repaints when the rows in view changed
    }
    if (SerialThread().portEventsWaiting()) {
        // The configuration names the ports in the notices; built only when there is one.
        Session.reportPortEvents(SerialThread(), portConfig());
    }
    setSendControlsEnabled(SerialThread().active());
    updateShownCaption();
    UpdateUsage();
    UpdateButtonFonts(this);

    // Unsigned difference: a wrap of the counter between the two readings does no harm. The
    // interval is set only when it changes, since setting it restarts the timer.
    const std::uint32_t elapsed = tickClock_() - started;
    int interval = static_cast<int>(std::min<std::uint32_t>(elapsed, 60000u)) + 2;
    if (grew) {
        // While the log grows, a tick sooner than the next frame of the screen would show
        // nothing more, and each one is a wake-up of this thread (one every 2 ms per window
        // under a stream): wait for the frame.
        interval = std::max(interval, PanelIn->frameMs());
    }
    if (Timer->interval() != interval) {
        Timer->setInterval(interval);
    }
    if (!grew || outOfView()) {
        sleepTickIfStill();
    }
    timerBusy_ = false;
}

// --- The sleeping tick ---------------------------------------------------------------------

void TFormCom::watchLogGrowth() {
    const int fd = SerialThread().logGrowth().descriptor();
    if (fd < 0) {
        return; // nothing to wait on: the tick keeps running
    }
    growthWatch_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    growthWatch_->setEnabled(false); // the Timer runs
    connect(growthWatch_, &QSocketNotifier::activated, this, [this] { logGrew(); });
}

void TFormCom::unwatchLogGrowth() {
    delete growthWatch_;
    growthWatch_ = nullptr;
}

void TFormCom::logGrew() {
    growthWatch_->setEnabled(false);
    if (closed_ || outOfView()) {
        return; // shown again, the window wakes its tick itself
    }
    // The first bytes show now, not a tick interval later; the Timer then keeps the cadence.
    Timer->start();
    TimerTimer();
}

void TFormCom::wakeTick() {
    if (closed_ || Timer->isActive() || !Capture.SerialThread) {
        return;
    }
    if (growthWatch_ != nullptr) {
        growthWatch_->setEnabled(false);
    }
    Timer->start();
}

bool TFormCom::tickWatching() const {
    return Timer->isActive() || (growthWatch_ != nullptr && growthWatch_->isEnabled());
}

bool TFormCom::outOfView() const {
    return !isVisible() || window()->isMinimized();
}

void TFormCom::sleepTickIfStill() {
    if (growthWatch_ == nullptr) {
        return;
    }
    if (outOfView()) {
        // Nothing can be seen: no tick and no growth wake-ups until the window shows again
        // (showEvent, or the top-level window's state change).
        Timer->stop();
        growthWatch_->setEnabled(false);
        return;
    }
    // Drain, then look again: growth after the drain raises the signal, growth before it shows
    // in the length read here.
    SerialThread().logGrowth().drain();
    if (SerialThread().log().length() != Capture.LastLen) {
        return;
    }
    Timer->stop();
    growthWatch_->setEnabled(true);
    // The log stands still: a count held back by the panel's pace shows now, and the next
    // growth, after this pause, shows at once.
    usageShownAt_.invalidate();
    UpdateUsage();
    usageShownAt_.invalidate();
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
    wakeTick();
}

bool TFormCom::eventFilter(QObject *watched, QEvent *event) {
    if (watched == topWatched_ &&
        (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Show)) {
        wakeTick();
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

void TFormCom::UpdateUsage() {
    const CaptureLog &log = SerialThread().log();
    // Told once per window, with the sentence the command-line tool prints at its start.
    auto tell = [this](bool &told, std::string note) {
        if (!told && !note.empty()) {
            told = true;
            note[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(note[0])));
            showNotice(note + ".");
        }
    };
    tell(reducedTold_, logRoomNote(log));
    // The times' table is reserved after the log and takes what address space is left.
    tell(stampsTold_, stampRoomNote(log));
    // A full log is said once per capture: nothing more is recorded, forwarding goes on.
    const bool full = log.full();
    if (full && fullToldFor_ != &SerialThread()) {
        fullToldFor_ = &SerialThread();
        char text[160];
        std::snprintf(text, sizeof text,
                      "The capture log is full (%d entries): from here on nothing is recorded; "
                      "forwarding goes on.",
                      static_cast<int>(log.length() / 2));
        showNotice(text);
    }
    // Panel 2 shows "%d of %d byte used" of these two numbers, or that the log is full; only
    // UpdateUsage writes it, so the text shown equals the new one exactly when the numbers and
    // the full state are unchanged.
    const std::int32_t len = log.length();
    const std::int32_t size = log.size();
    if (len == usageLenShown_ && size == usageSizeShown_ && full == usageFullShown_) {
        return;
    }
    // Under a stream the count changes at every tick: faster than anyone reads it, and each new
    // text costs the status bar a layout pass and a repaint. A change after a pause (the tick
    // slept, or nothing was shown for kUsagePaceMs) shows at once; after that the panel changes
    // at most every kUsagePaceMs, and the count held back shows when that time is up or the log
    // stands still, so the panel never stays behind the log.
    if (usageShownAt_.isValid() && usageShownAt_.elapsed() < kUsagePaceMs) {
        if (!usageTimer_->isActive()) {
            usageTimer_->start(static_cast<int>(kUsagePaceMs - usageShownAt_.elapsed()));
        }
        return;
    }
    usageShownAt_.start();
    usageLenShown_ = len;
    usageSizeShown_ = size;
    usageFullShown_ = full;
    char text[64];
    if (full) {
        std::snprintf(text, sizeof text, "Log full: %d byte, not recording", static_cast<int>(len));
    } else {
        std::snprintf(text, sizeof text, "%d of %d byte used", static_cast<int>(len),
                      static_cast<int>(size));
    }
    StatusBar->setPanelText(2, QString::fromLatin1(text));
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
             {ToolbarPort, ToolbarThru, ToolbarSend, ToolbarAction, ToolbarDisplay}) {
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
    // The range counts the entries the last tick saw (LastLen), never the live log.
    PanelIn->setDisplayFormat(displayFormat(), ButtonASCII->downState());
    PanelIn->setLastLen(Capture.LastLen);
    PanelIn->PanelInResize();
    takeLayout();
}

void TFormCom::takeLayout() {
    CellsPerRow = PanelIn->cellsPerRow();
    RowsPerPage = PanelIn->rowsPerPage();
}

void TFormCom::followLog() {
    PanelIn->followLog(Capture.LastLen);
}

void TFormCom::PaintInPaint(QPainter &painter, const QRect &dirty) {
    PanelIn->PaintInPaint(painter, dirty);
}

void TFormCom::notAvailable(const QString &what) {
    forms::dialogs().information(this, QStringLiteral("%1 is not available yet.").arg(what));
}

} // namespace vexlor
