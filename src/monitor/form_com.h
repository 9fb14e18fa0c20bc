#pragma once
// TFormCom: the monitor window. It hosts one capture thread (Capture.SerialThread) for its whole
// life, shows the port settings and the send line in dockable toolbars, the capture log in its
// client area and the session in its status bar.
//
// Threading: everything here runs on the user-interface thread. The refresh Timer is the
// window's main loop: its tick (TimerTimer) follows the log, enables the send controls while the
// session is active, shows the log usage and marks the buttons that are down.
//
// The tick sleeps while nothing can change: a tick that finds the log as it was, or a window
// that cannot be seen (hidden, minimised), stops the Timer. The capture thread's growth signal
// (TSerial::logGrowth, watched by a socket notifier) starts it again with a tick at once, and so
// do every command of the window and the window coming back into view. While the log grows the
// tick keeps its cadence.
//
// Commands: every user command (buttons, menu items, combo changes, closing) runs through Gate,
// so a command that arrives while another command of this window waits (closing the ports,
// stopping the capture, a send) runs after it, never nested inside it.
//
// Closing: a log with entries not saved since the last save or load is asked about first
// (askToKeepCapture); FormClose stops the capture; a close that arrives while a command waits
// runs once that command has returned. Inside the frame, close the window through its QMdiSubWindow
// (as its close box does), never the TFormCom itself, so that the subwindow cannot be freed while
// the window's own close still waits for its capture thread.

#include "capture/capture_control.h"
#include "capture/command_gate.h"
#include "capture/port_session.h"
#include "capture/send_handoff.h"
#include "convert/cell_format.h"
#include "forms/main_menu.h"
#include "monitor/find_query.h"
#include "sessionfile/session_file.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPainter;
class QSocketNotifier;
class QTimer;

namespace vexlor {

namespace forms {
class TComboBox;
class TEditComboBox;
class TStatusBar;
class TToolbar;
class TToolbarButton;
} // namespace forms

class FindBar;
class LogFinder;
class LogViewPanel;
class TRealScrollBar;
struct FindOutcome;

class TFormCom : public QMainWindow, private SessionView {
    Q_OBJECT
public:
    explicit TFormCom(QWidget *owner = nullptr, PortOpener opener = defaultPortOpener());
    ~TFormCom() override;

    // Fields.
    CaptureSlot Capture;          // SerialThread and LastLen
    std::int32_t CellsPerRow = 1; // entries per row of the log view
    std::int32_t RowsPerPage = 0; // whole rows that fit in the log view
    QString FileName;             // session file last saved or loaded; empty until then
    CommandGate Gate;

    TSerial &SerialThread() const { return *Capture.SerialThread; }

    // Components, named as on the form.
    forms::TToolbar *ToolbarPort = nullptr;
    forms::TToolbar *ToolbarThru = nullptr;
    forms::TToolbar *ToolbarSend = nullptr;
    forms::TToolbar *ToolbarAction = nullptr;
    forms::TToolbar *ToolbarDisplay = nullptr;
    QWidget *TxtPort = nullptr;
    QWidget *TxtThru = nullptr;
    QWidget *TxtSend = nullptr;
    forms::TComboBox *ComboPort = nullptr;
    forms::TComboBox *ComboBaud = nullptr;
    forms::TComboBox *ComboData = nullptr;
    forms::TComboBox *ComboParity = nullptr;
    forms::TComboBox *ComboHS = nullptr;
    forms::TComboBox *ComboThru = nullptr;
    forms::TEditComboBox *EditSend = nullptr;
    forms::TToolbarButton *ButtonSend = nullptr;
    forms::TToolbarButton *ButtonSendHex = nullptr;
    forms::TToolbarButton *ButtonSendASCII = nullptr;
    forms::TToolbarButton *ButtonActive = nullptr;
    forms::TToolbarButton *ButtonClear = nullptr;
    forms::TToolbarButton *ButtonHex = nullptr;
    forms::TToolbarButton *ButtonDec = nullptr;
    forms::TToolbarButton *ButtonBin = nullptr;
    forms::TToolbarButton *ButtonASCII = nullptr;
    forms::TStatusBar *StatusBar = nullptr;
    QFrame *Panel = nullptr;
    LogViewPanel *PanelIn = nullptr; // the log view: PaintIn and ScrollIn inside a bordered panel
    QWidget *PaintIn = nullptr;      // the log view's rows
    TRealScrollBar *ScrollIn = nullptr; // the log view's scroll position, in rows
    QTimer *Timer = nullptr;
    QMenu *MenuAction = nullptr;
    QMenu *MenuView = nullptr;
    QAction *MenuActionActive = nullptr;
    QAction *MenuActionClear = nullptr;
    QAction *MenuActionExport = nullptr;
    QAction *MenuActionExportTimes = nullptr; // Export Log with Times
    QAction *MenuActionReconnect = nullptr;   // checked: a lost port is reopened when it is back
    QAction *MenuActionEnterData = nullptr;
    QAction *MenuActionSend = nullptr;
    QAction *MenuActionSendHex = nullptr;
    QAction *MenuActionSendASCII = nullptr;
    QAction *MenuViewHex = nullptr;
    QAction *MenuViewDec = nullptr;
    QAction *MenuViewBin = nullptr;
    QAction *MenuViewASCII = nullptr;
    QAction *MenuViewFollow = nullptr;
    QAction *MenuViewEnd = nullptr;
    QAction *MenuViewLarger = nullptr;
    QAction *MenuViewSmaller = nullptr;
    QAction *MenuViewNormalSize = nullptr;
    QAction *MenuViewShowTime = nullptr;
    QAction *MenuViewRelativeTime = nullptr;
    QAction *MenuViewFind = nullptr;
    forms::TToolbarButton *ButtonFollow = nullptr;
    FindBar *BarFind = nullptr; // below the log view, hidden until Ctrl+F

    // The menus the frame merges into its bar while this window is active.
    std::vector<forms::MenuEntry> mergedMenus() const;

    // The selected item indexes of the six selectors.
    PortSelection selection() const;
    // The selectors in port terms: the one mapping from the window's choices to a session.
    PortConfig portConfig() const;
    // The format the buttons show: Hex down gives hexadecimal, else Decimal down decimal, else
    // binary.
    CellFormat displayFormat() const;
    // The window's choices as a session file keeps them, and back: the one place that maps the
    // selectors and buttons to stored settings. Applying selects from code (no change handler
    // runs) and leaves the view to be laid out by the caller.
    SessionSettings sessionSettings() const;
    void applySessionSettings(const SessionSettings &stored);

    // After each open, look for other processes that hold the port's device without a lock and
    // say so (a notice naming them). Off by default; the frame turns it on for its windows.
    void setCheckOtherUsers(bool check) { Session.setCheckOtherUsers(check); }

    // True once FormClose has run: the capture is stopped and the window is going away.
    bool isClosed() const { return closed_; }

    // Session file (form_com_session_file.cpp). SaveToFile writes the settings and the log as it
    // stands when the save begins, leaving the session running; on success the caption is the
    // file's name and FileName is path, on failure an error box says so and nothing changes.
    // LoadFromFile closes the session, restores the stored settings (no change handler runs)
    // and the log, and leaves the session inactive; a file that cannot be opened leaves the
    // window unchanged. Both show their own error boxes. Both wait for their file work with
    // messages processed: call them through Gate (the frame's file commands do), so that no
    // command of this window (Clear, Active) runs inside that wait.
    // SaveToFile returns true when the file was written (false: failed, with its box, or
    // cancelled in the progress box).
    bool SaveToFile(const QString &path);
    void LoadFromFile(const QString &path);

    // Asking before a capture is lost (form_com_close.cpp). The log holds entries not saved
    // since the last save or load (an empty log never does).
    bool hasUnsavedCapture() const;
    // "Save the capture of COM1 (N bytes) before closing?", N the captured bytes.
    QString saveQuestion() const;
    // Asks saveQuestion() when there is something to lose: Save saves (Save As for a window
    // without a file) and goes on only if the file was written, Discard goes on, Cancel stops.
    // Returns true when the window may close; the window's own close then asks no more.
    bool askToKeepCapture();
    // The frame has asked already (Exit): the window's own close asks no more.
    void markCloseAnswered() { closeAnswered_ = true; }
    // Saves to FileName, or asks for a file first when there is none; true when written.
    bool saveCapture();

    // Follow mode and the log font (form_com_view_options.cpp). What the user chooses through
    // the button, the View menu and the keys (End: follow on) is remembered for the windows
    // opened later; these setters alone remember nothing.
    bool follow() const;
    void setFollow(bool on);
    int logFontPixels() const;
    void setLogFontPixels(int pixels);        // clamped to the sizes offered
    void zoomLogFont(int steps);              // Ctrl+Plus (+1), Ctrl+Minus (-1)
    static constexpr int kLogFontPixels = 11; // Ctrl+0

    // The time column (form_com_view_options.cpp): View > Show Time and View > Relative Time,
    // remembered for the windows opened later; the setter alone remembers nothing.
    void setTimeShown(bool shown, bool relative);

    // Finding bytes in the log (form_com_find.cpp). MenuViewFindClick (Ctrl+F) opens BarFind;
    // FindStep searches from the match shown (from the start or the end when none is) on a
    // thread of its own, and once it is found marks the match, scrolls it into view and turns
    // follow mode off. A search still running when the log is replaced (Clear, a load) or the
    // window closes is cancelled first. Closing the bar removes the mark.
    void MenuViewFindClick();
    void FindStep(SearchStep step);
    bool findBusy() const;
    std::int64_t matchShown() const { return matchEntry_; } // -1: none
    LogFinder &finder() const { return *finder_; }

    // The caption with the monitored port after it while the session is active, so that
    // windows of the same name can be told apart (the frame's Window menu shows it too).
    QString shownCaption() const;

    // Lifecycle and commands. Handlers run inside Gate when they come from the user.
    void FormCreate();
    void FormClose();
    void StartCapture();
    void StopCapture();
    void OpenPorts();
    void ClosePorts();
    void ButtonActiveClick();
    void ComboPortChange();
    void ComboThruChange();
    // The Reconnect item: this window's session follows the new check at once (a port lost
    // meanwhile is waited for, or left lost), and windows opened later start with it.
    void MenuActionReconnectClick();
    void ButtonClearClick();
    void ButtonDispClick(QObject *sender);
    void TimerTimer();
    // Panel 2: "N of M byte used", or that the log is full; a notice when the log reaches its
    // largest size and when that size is smaller than usual.
    void UpdateUsage();
    void UpdateButtonFonts(QObject *control);

    // Send line (form_com_send.cpp). ButtonSendClick (Send button, F9, Enter) takes the text
    // EditSend shows now and sends it through Gate itself, so at once unless another command of
    // the window is running (it runs after that one, also when called from inside a command).
    // It sends only while the session is active: hex mode rebuilds the text from the bytes,
    // ASCII mode sends the characters' 8-bit codes ("?" for a character without one); the text
    // goes to the top of the history before the bytes are handed to the capture thread in
    // blocks of at most 256 bytes, in order. While it waits for the queue the window keeps
    // processing messages.
    enum class SendMode { Hex, Ascii };
    void SetSendMode(SendMode mode);
    void ButtonSendHexClick();
    void ButtonSendASCIIClick();
    void MenuActionEnterDataClick();
    void ButtonSendClick();
    // A key released in EditSend: Enter sends, Escape empties the line (history kept); both are
    // consumed (true), whatever the modifiers. Other keys are left alone (false).
    bool EditSendKeyUp(int key);
    // Ends the send that waits for the queue (closing, Clear, the Active command) and drops
    // the sends requested before this call that have not begun: their blocks never reach the
    // queue. The blocks already handed off stay there.
    void cancelPendingSend();

    // Export Log (form_com_export.cpp): the save dialog, then the whole log as text in the
    // current display format; capture goes on meanwhile. With times (Export Log with Times)
    // each row pair starts with the local time of its first entry; without, the text is the
    // export as it has always been.
    void MenuActionExportClick(bool withTimes = false);
    QString ExportFileName; // the file chosen at this window's previous export; offered again

    // Log view (log_view.h). PanelInResize lays it out in the display format the buttons show
    // and sets CellsPerRow and RowsPerPage (a resize of PanelIn does the same); followLog is the
    // tick's follow rule for Capture.LastLen; PaintInPaint draws the rows meeting dirty.
    void PanelInResize();
    void followLog();
    void PaintInPaint(QPainter &painter, const QRect &dirty);

    // Starts the tick again after it went to sleep (a command, the window shown again).
    void wakeTick();
    // The window follows its capture: the Timer runs, or it sleeps until the log grows.
    bool tickWatching() const;

    // Replaces the millisecond clock the tick measures itself with (tests).
    void setTickClock(std::function<std::uint32_t()> clock);

    QSize sizeHint() const override;
    // No menu offers to hide a toolbar: toolbars are never closed.
    QMenu *createPopupMenu() override;

signals:
    // shownCaption() changed.
    void shownCaptionChanged();
    // FormClose has finished: the capture is stopped; the window is about to be freed.
    void formClosed(vexlor::TFormCom *form);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Composition (form_com_compose.cpp).
    void composeToolbars();
    void composeClientArea();
    void composeMenus();
    void composeTimer();
    void connectCommands();
    void setHelpContexts();

    // Runs a user command through Gate unless the window is closed. A command that ends or
    // replaces the session (Active, Clear) also ends a send that is waiting meanwhile.
    void command(std::function<void()> handler, bool endsWaitingSend = false);
    // A checkable menu item toggles its own check when chosen; put it back to what the buttons
    // say before the command decides.
    void syncMenuChecks();
    // Copies CellsPerRow and RowsPerPage from the log view after it laid itself out.
    void takeLayout();
    // The send line's part of the composition: Enter and Escape in EditSend.
    void composeSendKeys();
    void sendLine(const QString &typed, std::uint64_t requestedIn);
    void addToHistory(const QString &entry);
    void setSendControlsEnabled(bool enabled);
    void notAvailable(const QString &what);
    // Follow mode, font size, toolbar positions: wiring and the remembered values.
    void composeViewOptions();
    void followShown(bool on);
    void composeFind();
    void findFinished(const FindOutcome &outcome);
    // Cancels a search, removes the mark and forgets the match: the log is about to change.
    void forgetFind();
    void updateShownCaption(bool force = false);
    void rememberLayout();
    // The sleeping tick: the growth signal of the current TSerial and the decision to sleep.
    void watchLogGrowth();
    void unwatchLogGrowth();
    void logGrew();
    void sleepTickIfStill();
    bool outOfView() const;
    // askToKeepCapture's question and answer, inside Gate.
    bool answerSaveQuestion();

    // SessionView.
    void showError(const std::string &text) override;
    bool askYesNo(const std::string &text) override;
    void setActiveShown(bool active) override;
    void setPanelText(int panel, const std::string &text) override;
    void selectThruInactive() override;
    void setBusyCursor(bool busy) override;
    void processMessages() override;
    void showNotice(const std::string &text) override;
    // True (and says so) when the monitored port is gone: a send would go nowhere.
    bool refuseSendWhileLost();
    void clearLogs(); // Clear after its Yes: a fresh capture thread, the ports reopened

    PortSession Session;
    LogFinder *finder_ = nullptr;
    std::int64_t matchEntry_ = -1; // the first entry of the match shown; -1: none
    FindQuery matchQuery_;         // what was searched for when it was found
    FindQuery searchQuery_;        // of the search running
    // The cancel flag of the send waiting for the queue (null when none). Shared, so that the
    // waiting send can still read it should the window go away during the wait.
    std::shared_ptr<SendCancel> sendCancel_;
    std::uint64_t sendEpoch_ = 0; // advanced by cancelPendingSend
    std::function<std::uint32_t()> tickClock_;
    QSocketNotifier *growthWatch_ = nullptr; // on the TSerial's growth signal; null: none
    QObject *topWatched_ = nullptr;          // the top-level window whose state we watch
    bool timerBusy_ = false;
    bool activeShown_ = false; // what ButtonActive and MenuActionActive were last set to
    bool closed_ = false;
    bool closeQueued_ = false;
    bool closeAnswered_ = false; // askToKeepCapture said yes: the close asks no more
    std::int32_t savedLen_ = 0;  // LogLen at the last save or load of this capture
    bool captionActive_ = false; // the port is in shownCaption()
    int captionPort_ = 0;        // ComboPort's index when shownCaption() was last set
    // What the tick last showed, so that an idle tick only compares numbers.
    std::int32_t usageLenShown_ = -1;  // LogLen in panel 2; -1: nothing written yet
    std::int32_t usageSizeShown_ = -1; // LogSize in panel 2
    bool usageFullShown_ = false;      // panel 2 says the log is full
    // Limits told with a notice: a largest log smaller than usual (once per window), a full log
    // (once per capture thread: Clear starts a new one).
    bool reducedTold_ = false;
    bool stampsTold_ = false;
    const TSerial *fullToldFor_ = nullptr;
    QElapsedTimer usageShownAt_;   // since panel 2 was last written
    QTimer *usageTimer_ = nullptr; // the count held back by the pace of panel 2
    int sendControlsShown_ = -1;   // enabled state of the send controls; -1: not set yet
};

} // namespace vexlor
