#pragma once
// FormComView: the controls of a monitor window, for code that works the window from outside
// as its user would (the window's tests and the GUI benchmarks). The window keeps its controls
// to itself; its commands are its actions and buttons, and what it shows is read here.
//
// A view is a handful of pointers taken when it is made: make one where it is used,
// FormComView(form).ButtonActive->click(), and do not keep it beyond the window's life.

#include "monitor/form_com.h"
#include "monitor/line_strip.h"
#include "monitor/log_view.h"

namespace vexlor {

struct FormComView {
    explicit FormComView(const TFormCom &form)
        : ToolbarPort(form.ToolbarPort)
        , ToolbarThru(form.ToolbarThru)
        , ToolbarSend(form.ToolbarSend)
        , ToolbarAction(form.ToolbarAction)
        , ToolbarDisplay(form.ToolbarDisplay)
        , ComboPort(form.ComboPort)
        , ComboBaud(form.ComboBaud)
        , ComboData(form.ComboData)
        , ComboParity(form.ComboParity)
        , ComboHS(form.ComboHS)
        , ComboThru(form.ComboThru)
        , EditSend(form.EditSend)
        , ButtonSend(form.ButtonSend)
        , ButtonSendHex(form.ButtonSendHex)
        , ButtonSendASCII(form.ButtonSendASCII)
        , ButtonActive(form.ButtonActive)
        , ButtonClear(form.ButtonClear)
        , ButtonHex(form.ButtonHex)
        , ButtonDec(form.ButtonDec)
        , ButtonBin(form.ButtonBin)
        , ButtonASCII(form.ButtonASCII)
        , ButtonFollow(form.ButtonFollow)
        , PanelIn(form.PanelIn)
        , PaintIn(form.PanelIn->paintIn())
        , ScrollIn(form.PanelIn->scrollIn())
        , BarFind(form.BarFind)
        , StatusBar(form.StatusBar)
        , LabelFramesProgress(form.LabelFramesProgress)
        , MenuAction(form.MenuAction)
        , MenuView(form.MenuView)
        , MenuActionActive(form.MenuActionActive)
        , MenuActionClear(form.MenuActionClear)
        , MenuActionExport(form.MenuActionExport)
        , MenuActionExportTimes(form.MenuActionExportTimes)
        , MenuActionExportPcapng(form.MenuActionExportPcapng)
        , MenuActionReconnect(form.MenuActionReconnect)
        , MenuActionMirrorLines(form.MenuActionMirrorLines)
        , MenuActionEnterData(form.MenuActionEnterData)
        , MenuActionSend(form.MenuActionSend)
        , MenuActionSendHex(form.MenuActionSendHex)
        , MenuActionSendASCII(form.MenuActionSendASCII)
        , MenuViewHex(form.MenuViewHex)
        , MenuViewDec(form.MenuViewDec)
        , MenuViewBin(form.MenuViewBin)
        , MenuViewASCII(form.MenuViewASCII)
        , MenuViewFollow(form.MenuViewFollow)
        , MenuViewEnd(form.MenuViewEnd)
        , MenuViewLarger(form.MenuViewLarger)
        , MenuViewSmaller(form.MenuViewSmaller)
        , MenuViewNormalSize(form.MenuViewNormalSize)
        , MenuViewShowTime(form.MenuViewShowTime)
        , MenuViewRelativeTime(form.MenuViewRelativeTime)
        , MenuViewFind(form.MenuViewFind)
        , MenuViewFrames(form.MenuViewFrames)
        , MenuViewFramesChunk(form.MenuViewFramesChunk)
        , MenuViewFramesModbus(form.MenuViewFramesModbus)
        , MenuViewFramesGap(form.MenuViewFramesGap)
        , MenuViewFramesLine(form.MenuViewFramesLine)
        , MenuViewFramesLength(form.MenuViewFramesLength)
        , MenuViewFramesOther(form.MenuViewFramesOther)
        , MenuViewOffsets(form.MenuViewOffsets)
        , MenuViewGroups(form.MenuViewGroups)
        , MenuViewColours(form.MenuViewColours)
        , MenuViewColoursSystem(form.MenuViewColoursSystem)
        , MenuViewColoursLight(form.MenuViewColoursLight)
        , MenuViewColoursDark(form.MenuViewColoursDark)
        , DockSequences(form.DockSequences)
        , MenuSequenceKeys(form.MenuSequenceKeys)
        , MenuActionStopRepeats(form.MenuActionStopRepeats)
        , MenuActionSendFile(form.MenuActionSendFile)
        , MenuViewSequences(form.MenuViewSequences)
        , MenuViewDecode(form.MenuViewDecode)
        , MenuViewBadNext(form.MenuViewBadNext)
        , MenuViewBadPrevious(form.MenuViewBadPrevious)
        , MenuViewDetails(form.MenuViewDetails)
        , DockDecode(form.DockDecode)
        , PaneDecode(form.PaneDecode)
        , ToolbarLines(form.ToolbarLines)
        , StripPort(form.StripPort)
        , StripThru(form.StripThru)
        , MenuActionLines(form.MenuActionLines)
        , MenuActionDtr(form.MenuActionDtr)
        , MenuActionRts(form.MenuActionRts)
        , MenuActionBreak(form.MenuActionBreak)
        , MenuActionThruDtr(form.MenuActionThruDtr)
        , MenuActionThruRts(form.MenuActionThruRts)
        , MenuActionThruBreak(form.MenuActionThruBreak)
        , MenuViewLineEvents(form.MenuViewLineEvents) {}

    // The toolbars, docked or floating.
    forms::TToolbar *const ToolbarPort;
    forms::TToolbar *const ToolbarThru;
    forms::TToolbar *const ToolbarSend;
    forms::TToolbar *const ToolbarAction;
    forms::TToolbar *const ToolbarDisplay;
    // The selectors: a user's choice is setCurrentIndex followed by activated.
    forms::TComboBox *const ComboPort;
    forms::TComboBox *const ComboBaud;
    forms::TComboBox *const ComboData;
    forms::TComboBox *const ComboParity;
    forms::TComboBox *const ComboHS;
    forms::TComboBox *const ComboThru;
    // The send line and the buttons.
    forms::TEditComboBox *const EditSend;
    forms::TToolbarButton *const ButtonSend;
    forms::TToolbarButton *const ButtonSendHex;
    forms::TToolbarButton *const ButtonSendASCII;
    forms::TToolbarButton *const ButtonActive;
    forms::TToolbarButton *const ButtonClear;
    forms::TToolbarButton *const ButtonHex;
    forms::TToolbarButton *const ButtonDec;
    forms::TToolbarButton *const ButtonBin;
    forms::TToolbarButton *const ButtonASCII;
    forms::TToolbarButton *const ButtonFollow;
    // The log view (its rows and its scroll bar), the find bar and the status bar.
    LogViewPanel *const PanelIn;
    QWidget *const PaintIn;
    TRealScrollBar *const ScrollIn;
    FindBar *const BarFind;
    forms::TStatusBar *const StatusBar;
    QLabel *const LabelFramesProgress; // "Finding frames… N %" while they are being found
    // The menus' items: the window's commands.
    QMenu *const MenuAction;
    QMenu *const MenuView;
    QAction *const MenuActionActive;
    QAction *const MenuActionClear;
    QAction *const MenuActionExport;
    QAction *const MenuActionExportTimes;
    QAction *const MenuActionExportPcapng;
    QAction *const MenuActionReconnect;
    QAction *const MenuActionMirrorLines;
    QAction *const MenuActionEnterData;
    QAction *const MenuActionSend;
    QAction *const MenuActionSendHex;
    QAction *const MenuActionSendASCII;
    QAction *const MenuViewHex;
    QAction *const MenuViewDec;
    QAction *const MenuViewBin;
    QAction *const MenuViewASCII;
    QAction *const MenuViewFollow;
    QAction *const MenuViewEnd;
    QAction *const MenuViewLarger;
    QAction *const MenuViewSmaller;
    QAction *const MenuViewNormalSize;
    QAction *const MenuViewShowTime;
    QAction *const MenuViewRelativeTime;
    QAction *const MenuViewFind;
    QMenu *const MenuViewFrames;
    QAction *const MenuViewFramesChunk;
    QAction *const MenuViewFramesModbus;
    QAction *const MenuViewFramesGap;
    QAction *const MenuViewFramesLine;
    QAction *const MenuViewFramesLength;
    QAction *const MenuViewFramesOther;
    QAction *const MenuViewOffsets;
    QAction *const MenuViewGroups;
    QMenu *const MenuViewColours;
    QAction *const MenuViewColoursSystem;
    QAction *const MenuViewColoursLight;
    QAction *const MenuViewColoursDark;
    SequencesDock *const DockSequences;
    const std::vector<QAction *> MenuSequenceKeys; // Ctrl+1..Ctrl+9
    QAction *const MenuActionStopRepeats;
    QAction *const MenuActionSendFile;
    QAction *const MenuViewSequences;
    // View > Decode As (its items are remade each time it opens), the bad-frame steps, and the
    // detail pane with its dock and the menu item that shows it.
    QMenu *const MenuViewDecode;
    QAction *const MenuViewBadNext;
    QAction *const MenuViewBadPrevious;
    QAction *const MenuViewDetails;
    forms::TDockPane *const DockDecode;
    DecodePane *const PaneDecode;
    // The line state and the line controls.
    forms::TToolbar *const ToolbarLines;
    LineStrip *const StripPort;
    LineStrip *const StripThru;
    QMenu *const MenuActionLines;
    QAction *const MenuActionDtr;
    QAction *const MenuActionRts;
    QAction *const MenuActionBreak;
    QAction *const MenuActionThruDtr;
    QAction *const MenuActionThruRts;
    QAction *const MenuActionThruBreak;
    QAction *const MenuViewLineEvents;
};

} // namespace vexlor
