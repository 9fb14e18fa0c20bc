#pragma once
// TFormCom: the monitor window. It hosts one capture thread (SerialThread()) for its whole
// life (Clear empties its log), shows the port settings and the send line in dockable toolbars, the
// capture log in its client area and the session in its status bar.
//
// Threading: everything here runs on the user-interface thread. The refresh tick (log_tick.h)
// is the window's main loop: each refresh follows the log, reports port events, hands sends on,
// enables the send controls while the session is active, shows the log usage and marks the
// buttons that are down. It sleeps while nothing can change, and the capture thread's signal,
// every command of the window and the window coming back into view wake it.
//
// Commands: every user command (buttons, menu items, combo changes, closing) runs to its end at
// once and processes no window messages meanwhile, so no command ever runs inside another.
// Closing the ports waits only for the capture thread to finish its pass (TSerial::detachPorts);
// a send hands its bytes to the thread block by block as the thread's signal says the queue is
// free (SendHandoff), and ending the session drops what has not been handed over.
//
// Closing: a log with entries not saved since the last save or load is asked about first
// (askToKeepCapture); FormClose stops the capture before the window goes.

#include "capture/line_command.h"
#include "capture/line_event_search.h"
#include "capture/port_session.h"
#include "capture/send_handoff.h"
#include "capture/serial.h"
#include "convert/cell_format.h"
#include "convert/send_mode.h"
#include "decode/decoder_choice.h"
#include "forms/main_menu.h"
#include "monitor/find_query.h"
#include "monitor/line_state.h"
#include "monitor/log_tick.h"
#include "monitor/usage_panel.h"
#include "monitor/view_colours.h"
#include "monitor/view_framing.h"
#include "sessionfile/session_file.h"

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QMenu;

namespace vexlor {

namespace forms {
class TDockPane;
class TComboBox;
class TEditComboBox;
class TStatusBar;
class TToolbar;
class TToolbarButton;
} // namespace forms

class AnswerEngine;
class DecodePane;
class FindBar;
struct ViewRulesRead;
enum class TrailerStatus;
class FramedLog;
class SequenceDriver;
class SequencesDock;
struct SequenceKeeps;
struct SequenceSet;
class LogFinder;
class LineStrip;
class LogViewPanel;
class TRealScrollBar;
struct FindOutcome;

class TFormCom : public QMainWindow, private SessionView, private LogTick::Client {
    Q_OBJECT
public:
    // serial: the capture thread the window keeps for its whole life; null: a new one with the
    // full log. Tests hand in one with a small log, or one made under a memory limit.
    explicit TFormCom(QWidget *owner = nullptr, PortOpener opener = defaultPortOpener(),
                      std::unique_ptr<TSerial> serial = nullptr);
    ~TFormCom() override;

    QString FileName; // session file last saved or loaded; empty until then

    TSerial &SerialThread() const { return *serial_; }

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
    // messages processed but user input held back until the modal progress box shows
    // (runWithProgress), so that no command of this window (Clear, Active) runs inside that wait.
    // SaveToFile returns true when the file was written (false: failed, with its box, or
    // cancelled in the progress box).
    bool SaveToFile(const QString &path);
    void LoadFromFile(const QString &path);

    // Asking before a capture is lost (form_com_close.cpp). The log holds entries not saved
    // since the last save or load (an empty log never does).
    bool hasUnsavedCapture() const;
    // "Save the capture of COM1 (N bytes captured) before closing?", N the captured bytes (the
    // usage panel counts the log's two bytes per entry, and its tooltip both).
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
    // View > Offsets, remembered for the windows opened later; the setter alone remembers
    // nothing.
    void setOffsetsShown(bool shown);
    // View > Group by 8 (a gap after every eighth cell), remembered likewise.
    void setGroupsShown(bool shown);
    // View > Colours (form_com_colours.cpp, view_colours.h), remembered likewise.
    void setColourChoice(ColourChoice choice);
    ColourChoice colourChoice() const { return colourChoice_; }

    // Frames (form_com_frames.cpp): View > Frames sets this window's rule (each window keeps its
    // own). A rule that needs times on a log that has none falls back to chunk with a notice
    // saying so; so does a load of such a log under such a rule. The frames are found off this
    // thread (framed_log.h) and the view shows them as they come.
    const ViewFraming &viewFraming() const { return framing_; }
    void applyViewFraming(const ViewFraming &framing);
    // Other Rule...: asks for a rule as the command line writes it; refuses one that does not
    // parse with an error box that lists the accepted forms.
    void MenuViewFramesOtherClick();
    const FramedLog &framedLog() const { return *framed_; }

    // Decoding (form_com_decode.cpp): View > Decode As sets this window's decoder (none, a
    // built-in one or a saved frame format). A decoder brings the framing it comes with
    // (defaultFrameRule) unless the user picked a rule under View > Frames; going back to none
    // takes that framing away again. The frames are checked off this thread with the frames
    // (framed_log.h); the log view shows the Decode column and the detail pane the frame the
    // user clicked. A session file keeps the rule and the decoder, and a loaded one restores
    // them (with a notice for what it stored but this window cannot use).
    const std::optional<DecoderChoice> &viewDecoder() const { return decoder_; }
    void applyViewDecoder(const std::optional<DecoderChoice> &choice);
    // Define Frame Format...: asks for a format in its text form (user_frame.h), saves it with
    // the other formats (frames.txt beside the settings) and decodes with it; a line that does not
    // parse or a file that cannot be written is told in an error box.
    void MenuViewDecodeDefineClick();
    // Next / previous bad frame (Ctrl+B, Ctrl+Shift+B, and the find bar's Bad frames mode, which
    // says in its status line what the menu says in a box): from the frame selected (from the
    // start or the end when none is), selects the next bad frame in that direction; says so when
    // there is none.
    void FindBadFrame(bool forward);
    // Shows frame index in the detail pane, marks it in the log and scrolls it into view.
    void selectFrame(std::int32_t index);
    std::int32_t frameSelected() const { return selectedFrame_; } // -1: none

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

    // Lifecycle and commands.
    void FormCreate();
    void FormClose();
    // Ends the capture for good: the ports closed, the thread's loop ended (its log stays).
    void StopCapture();
    void OpenPorts();
    void ClosePorts();
    void ButtonActiveClick();
    void ComboPortChange();
    void ComboThruChange();
    // Asks where the virtual thru port goes (its default: $XDG_RUNTIME_DIR/vexlor/COMn); false
    // when the user cancelled.
    bool askVirtualThruPath();
    // The Reconnect item: this window's session follows the new check at once (a port lost
    // meanwhile is waited for, or left lost), and windows opened later start with it.
    void MenuActionReconnectClick();
    void MenuActionMirrorLinesClick();
    void ButtonClearClick();
    void ButtonDispClick(QObject *sender);
    void UpdateButtonFonts(QObject *control);

    // Send line (form_com_send.cpp). ButtonSendClick (Send button, F9, Enter) takes the text
    // EditSend shows now and sends it. It sends only while the session is active: hex mode
    // rebuilds the text from the bytes, ASCII mode sends the characters' 8-bit codes ("?" for a
    // character without one); the text goes to the top of the history and the bytes are queued
    // behind those of earlier sends, for the capture thread in blocks of at most 256 bytes, in
    // order (each as the thread frees its queue). It returns at once.
    void SetSendMode(SendMode mode);
    void ButtonSendHexClick();
    void ButtonSendASCIIClick();
    void MenuActionEnterDataClick();
    void ButtonSendClick();
    // A key released in EditSend: Enter sends, Escape empties the line (history kept); both are
    // consumed (true), whatever the modifiers. Other keys are left alone (false).
    bool EditSendKeyUp(int key);
    // Bytes of the sends asked for that wait for the capture thread's queue. Closing, Clear and
    // ending the session drop them: they never reach the queue.
    std::size_t sendBytesWaiting() const { return sends_.waiting(); }

    // Export Log (form_com_export.cpp): the save dialog, then the whole log as text in the
    // current display format; capture goes on meanwhile. With times (Export Log with Times)
    // each row pair starts with the local time of its first entry; without, the text is the
    // export as it has always been.
    void MenuActionExportClick(bool withTimes = false);
    // Export as pcapng...: one packet per frame of this window's framing rule (per captured
    // chunk with chunk), for Wireshark and tshark; written on a worker with progress.
    void MenuActionExportPcapngClick();
    QString ExportFileName; // the file chosen at this window's previous export; offered again

    // Sequences (form_com_sequences.cpp): the items and answer rules of the Sequences dock,
    // Ctrl+1..Ctrl+9 for the first nine items, Action > Send File. Items, repeats and files go out
    // through the send line's queue, in the order asked for, only while the session is active;
    // the session's end stops repeats and cancels a file send. Adopting a set gives the capture
    // thread its answers at once and stops the repeats of the set before. A port's last loaded
    // or saved sequence file is remembered and loaded into an empty dock when that port is
    // chosen; a session file carries the set in use.
    const SequenceSet &sequenceSet() const;
    const QString &sequenceFile() const; // empty: none loaded or saved
    SequenceDriver &sequenceDriver() const;
    const AnswerEngine *answerEngine() const; // null: no rules
    void adoptSequences(SequenceSet set, const QString &file);
    // Loads the file; quiet: a file that cannot be read says nothing (a remembered one).
    bool loadSequences(const QString &path, bool quiet);
    void sendSequenceItem(int index);
    void setSequenceRepeat(int index, bool on);
    void setAnswerEnabled(int index, bool on);
    // Add (index -1) or edit an item (rule false) or a rule in a line of the file's syntax.
    void editSequenceLine(bool rule, int index);
    void removeSequenceLine(bool rule, int index);
    void MenuSequencesLoadClick();
    void MenuSequencesSaveClick();
    void MenuActionSendFileClick();
    // Line controls and line state (form_com_lines.cpp): Action > Line Controls sets DTR or RTS
    // on a port of the active session, or sends a break of a length asked for (ms, default
    // 250), through the capture thread; the strips in the Line State toolbar show each port's
    // lines.
    // View > Line Events shows marker rows in the log, remembered for the windows opened later;
    // the setter alone remembers nothing.
    void setLineEventsShown(bool shown);
    void MenuActionBreakClick(PortRole role);
    int breakMs() const { return breakMs_; }

    // Log view (log_view.h): PanelInResize lays it out in the display format the buttons show,
    // up to the length the last tick saw (PanelIn->lastLen()).
    void PanelInResize();

    // The refresh tick: run() refreshes now; watching() tells whether the window follows its
    // capture.
    LogTick &tick() const { return *tick_; }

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
    // The path of the virtual thru port while ComboThru selects it (kVirtualThruItem).
    std::string virtualThruPath_;
    // Components, named as on the form. Code that works the window from outside sees them
    // through FormComView (form_com_view.h).
    friend struct FormComView;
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
    QLabel *LabelFramesProgress = nullptr; // at the bar's right while frames are being found
    QFrame *Panel = nullptr;
    LogViewPanel *PanelIn = nullptr; // the log view: its rows and scroll bar in a bordered panel
    QMenu *MenuAction = nullptr;
    QMenu *MenuView = nullptr;
    QAction *MenuActionActive = nullptr;
    QAction *MenuActionClear = nullptr;
    QAction *MenuActionExport = nullptr;
    QAction *MenuActionExportTimes = nullptr;  // Export Log with Times
    QAction *MenuActionExportPcapng = nullptr; // Export as pcapng
    QAction *MenuActionReconnect = nullptr;    // checked: a lost port is reopened when it is back
    QAction *MenuActionMirrorLines = nullptr;  // checked: line inputs drive the other side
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
    QMenu *MenuViewFrames = nullptr;        // View > Frames: the rule that cuts rows
    QAction *MenuViewFramesChunk = nullptr; // rows as captured
    QAction *MenuViewFramesModbus = nullptr;
    QAction *MenuViewFramesGap = nullptr;    // gap=20ms
    QAction *MenuViewFramesLine = nullptr;   // delim=0A
    QAction *MenuViewFramesLength = nullptr; // length=8
    QAction *MenuViewFramesOther = nullptr;  // a rule typed in; checked for any other rule
    QAction *MenuViewOffsets = nullptr;      // each row starts with its first entry's index
    QAction *MenuViewGroups = nullptr;       // a gap after every eighth cell
    QMenu *MenuViewColours = nullptr;        // System, Light, Dark
    QAction *MenuViewColoursSystem = nullptr;
    QAction *MenuViewColoursLight = nullptr;
    QAction *MenuViewColoursDark = nullptr;
    QMenu *MenuViewDecode = nullptr; // View > Decode As
    QAction *MenuViewDecodeNone = nullptr;
    QAction *MenuViewDecodeDefine = nullptr; // Define Frame Format...
    QAction *MenuViewBadNext = nullptr;      // Next Bad Frame
    QAction *MenuViewBadPrevious = nullptr;  // Previous Bad Frame
    QAction *MenuViewDetails = nullptr;      // shows and hides PaneDecode's dock
    forms::TDockPane *DockDecode = nullptr;  // the detail pane's dock, below the log
    DecodePane *PaneDecode = nullptr;
    forms::TToolbarButton *ButtonFollow = nullptr;
    FindBar *BarFind = nullptr;             // below the log view, hidden until Ctrl+F
    SequencesDock *DockSequences = nullptr; // hidden until chosen in View or a file is loaded
    QMenu *MenuActionSequences = nullptr;
    std::vector<QAction *> MenuSequenceKeys; // Ctrl+1..Ctrl+9
    QAction *MenuActionStopRepeats = nullptr;
    QAction *MenuActionSendFile = nullptr;
    QAction *MenuViewSequences = nullptr;
    forms::TToolbar *ToolbarLines = nullptr; // "Line State": the two strips
    LineStrip *StripPort = nullptr;          // the monitored port's lines
    LineStrip *StripThru = nullptr;
    QMenu *MenuActionLines = nullptr; // Action > Line Controls
    QAction *MenuActionDtr = nullptr; // checked: DTR is on
    QAction *MenuActionRts = nullptr;
    QAction *MenuActionBreak = nullptr;
    QAction *MenuActionThruDtr = nullptr;
    QAction *MenuActionThruRts = nullptr;
    QAction *MenuActionThruBreak = nullptr;
    QAction *MenuViewLineEvents = nullptr; // marker rows in the log

    // Composition (form_com_compose.cpp).
    void composeToolbars();
    void composeClientArea();
    void composeMenus();
    void connectCommands();
    void setHelpContexts();

    // Runs a user command unless the window is closed, then wakes the tick to show its effect.
    void command(const std::function<void()> &handler);
    // A checkable menu item toggles its own check when chosen; put it back to what the buttons
    // say before the command decides.
    void syncMenuChecks();
    // The send line's part of the composition: Enter and Escape in EditSend.
    void composeSendKeys();
    void sendLine(const QString &typed);
    // Hands the capture thread the next block of the sends waiting, if its queue is free.
    void feedSends();
    void addToHistory(const QString &entry);
    void setSendControlsEnabled(bool enabled);
    void notAvailable(const QString &what);
    // Follow mode, font size, toolbar positions: wiring and the remembered values.
    void composeViewOptions();
    void followShown(bool on);
    void composeFind();
    void composeLineControls();
    void lineControl(const LineCommand &command);
    // The strips and the controls' state, from the tick; reset when the log is replaced.
    void refreshLines();
    void resetLineStates();
    // Find in line event mode: the next or previous event of the kind, marked and shown.
    void findLineEventStep(const FindQuery &query, SearchStep step);
    void composeFrames();
    void composeColours();
    // Gives the log view and the status panels the colours of the choice on this desktop.
    void showColours();
    void composeSequences();
    // Counts, toggles and progress in the dock; the driver's due copies and blocks handed on.
    void refreshSequences();
    // The marks the answers made since the last call join the log's marks (and the view's).
    void takeAnswerMarks();
    // The log's marks are these from now on (a Clear, a loaded session).
    void replaceAnswerMarks(std::vector<std::int32_t> marks);
    void endSequenceSends();
    void rememberSequenceFile();
    void loadRememberedSequences();
    // What a session file keeps of the sequences: the dock's set as text (none when it is
    // empty) and the entries its answers marked; and a loaded session's text adopted in place of
    // the dock's set.
    SequenceKeeps sequencesToStore() const;
    void takeStoredSequences(const std::string &text, const QString &sessionPath);
    void showFramingChecks();
    // "Finding frames… 42 %" in the status bar while the frames of a log that does not grow (a
    // loaded file) are being found; hidden once they all are.
    void showFramingProgress();
    void composeDecode();
    // The Decode As items: the built-in decoders, then the saved formats as frames.txt holds
    // them now, each checked when it is this window's decoder.
    void fillDecodeMenu();
    void refillDecodeMenu();
    // A rule chosen under View > Frames: the user's, kept when the decoder changes.
    void pickViewFraming(const ViewFraming &framing);
    // The frames found or checked more: the detail pane follows its frame's check.
    void decodeGrew();
    void selectFrameOfEntry(std::int64_t entry);
    void showSelectedFrame();
    // No frame selected: the log was rewritten (Clear, a load).
    void forgetSelectedFrame();
    // FindBadFrame's step: what it did ("Frame 4: bad checksum: ..."), or why it did nothing.
    QString stepBadFrame(bool forward);
    // A loaded session's view rules: what it stored is applied, with a notice for the rest.
    void takeStoredViewRules(const ViewRulesRead &stored, TrailerStatus times, const QString &path);
    // The log is about to be rewritten (Clear, a load): no frame worker may read it.
    void haltFraming();
    // The log was rewritten: frames from scratch; finished: it will not grow (a loaded file).
    void restartFraming(bool finished);
    // The rule, unless it needs times this log lacks (then chunk, and a notice).
    FrameRule usableRule(const FrameRule &rule);
    void findFinished(const FindOutcome &outcome);
    // Cancels a search, removes the mark and forgets the match: the log is about to change.
    void forgetFind();
    void updateShownCaption(bool force = false);
    void rememberLayout();
    // LogTick::Client: one refresh, and what the tick asks before it sleeps.
    bool refresh() override;
    bool handOverSends() override;
    bool caughtUp() const override;
    bool outOfView() const override;
    void stoodStill() override;
    int paceMs() const override;
    // askToKeepCapture's question and answer.
    bool answerSaveQuestion();

    // SessionView.
    bool askYesNo(const std::string &text) override;
    void showNotice(const std::string &text) override;
    // One notice per port: lost, then back, in the same box, which closes itself a few seconds
    // after the port is back unless the user opened its details.
    void showPortNotice(const std::string &port, const std::string &text, bool back) override;
    // Shows what a session command did: the panels, the Active state, a thru choice let go, and
    // each error in a box. A command that touched the ports drops the sends still waiting: nothing
    // asked for before the session ended goes out after it is active again.
    void showSession(const SessionResult &result);
    void setActiveShown(bool active);
    // True (and says so) when the monitored port is gone: a send would go nowhere.
    bool refuseSendWhileLost();
    // Starts the capture thread if the system refused it so far; when it refuses again, says so
    // with its reason and returns false: no port is opened, since nothing would capture.
    bool captureThreadRuns();
    void clearLogs(); // Clear after its Yes: the log emptied, the ports reopened

    std::unique_ptr<TSerial> serial_; // the capture thread, for the window's whole life
    ViewFraming framing_;
    ColourChoice colourChoice_ = ColourChoice::System;
    std::optional<DecoderChoice> decoder_;
    bool rulePicked_ = false;           // framing_ is the user's pick, not the decoder's default
    std::int32_t selectedFrame_ = -1;   // the frame the detail pane shows; -1: none
    std::unique_ptr<FramedLog> framed_; // after serial_: it reads serial_'s log until it goes
    std::unique_ptr<LogTick> tick_;     // after serial_: it watches the thread's signal
    PortSession Session;
    UsagePanel *usage_ = nullptr; // panel 2
    LogFinder *finder_ = nullptr;
    std::int64_t matchEntry_ = -1; // the first entry of the match shown; -1: none
    FindQuery matchQuery_;         // what was searched for when it was found
    FindQuery searchQuery_;        // of the search running
    SendHandoff sends_; // the bytes of the sends asked for, not yet in the thread's queue
    struct Sequences;
    std::unique_ptr<Sequences> seq_; // after sends_ and serial_: its driver feeds them
    LineStateFollower lineFollowers_[2] = {LineStateFollower(PortRole::Monitored),
                                           LineStateFollower(PortRole::Thru)};
    int breakMs_ = kDefaultBreakMs;     // the length last asked for
    std::int32_t lineSeen_[2] = {0, 0}; // line events of each port the view was told of
    LineEventPlace lineMatch_;          // the line event the find bar found last; entry -1: none
    int lineControlsShownFor_ = -1;     // the session and handshake the items were last set for
    QObject *topWatched_ = nullptr;     // the top-level window whose state we watch
    bool activeShown_ = false;          // what ButtonActive and MenuActionActive were last set to
    bool closed_ = false;
    bool closeAnswered_ = false; // askToKeepCapture said yes: the close asks no more
    std::int32_t savedLen_ = 0;  // LogLen at the last save or load of this capture
    bool captionActive_ = false; // the port is in shownCaption()
    int captionPort_ = 0;        // ComboPort's index when shownCaption() was last set
    int sendControlsShown_ = -1; // enabled state of the send controls; -1: not set yet
};

} // namespace vexlor
