// The monitor window's composition: docks and toolbars, client area, status bar, menus, timer,
// the wiring of every control to its command, and the help contexts.

#include "monitor/form_com.h"

#include "capture/serial.h"
#include "components/real_scroll_bar.h"
#include "forms/combo_box.h"
#include "forms/help_context.h"
#include "forms/settings_store.h"
#include "forms/status_bar.h"
#include "forms/toolbar.h"
#include "forms/toolbar_button.h"
#include "monitor/log_view.h"
#include "monitor/port_directory.h"
#include "monitor/ports_dialog.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace vexlor {

namespace {

// Reads exactly count entries, without looking for a terminator, so count must not exceed the
// array's length; a smaller count leaves the tail out and 0 gives an empty list. Each string is
// taken as Latin-1, one byte to one character, so UTF-8 text in these tables would come out
// garbled.
QStringList itemList(const char *const *items, int count) {
    QStringList list;
    for (int i = 0; i < count; ++i) {
        list << QString::fromLatin1(items[i]);
    }
    return list;
}

// The tag carries the display format number and stays 0 on buttons that have none. The caption is
// only text: a key named in it works through the menu item that holds the shortcut, so the two
// must be changed together.
forms::TToolbarButton *addButton(forms::TToolbar *toolbar, const QString &caption, int group = 0,
                                 bool allowAllUp = false, int tag = 0) {
    auto *button = new forms::TToolbarButton(caption, toolbar);
    button->setGroupIndex(group);
    button->setAllowAllUp(allowAllUp);
    button->setTag(tag);
    toolbar->addWidget(button);
    return button;
}

// The menu owns the action it returns. An empty shortcut leaves the item without a key. The tag
// goes into the action's data, as a button's goes into its tag, so that a format item and its
// button carry the same number.
QAction *addItem(QMenu *menu, const QString &caption, const QKeySequence &shortcut = {},
                 int tag = 0) {
    QAction *action = menu->addAction(caption);
    action->setShortcut(shortcut);
    action->setData(tag);
    return action;
}

} // namespace

// Creates the controls that connectCommands and setHelpContexts use through their members, so it
// has to run before both. The two docks are locals that end with this function, while the toolbars
// have the window as parent and live on with it.
void TFormCom::composeToolbars() {
    // Top dock: "Port Settings" and "Data Thru" in row 0, "Send Data" in row 1.
    forms::TDock Dock(this, Qt::TopToolBarArea);
    forms::TDock DockLeft(this, Qt::LeftToolBarArea);

    ToolbarPort = new forms::TToolbar(QStringLiteral("Port Settings"), this);
    TxtPort = ToolbarPort->addLabel(QStringLiteral("Port  "));
    // The item order is the port number: saveQuestion turns the current index into a port by
    // adding 1, so index 0 is port 1 and index 7 is port 8.
    ComboPort = new forms::TComboBox(62, itemList(kPortItems, 8), ToolbarPort);
    ToolbarPort->addWidget(ComboPort);
    ToolbarPort->addSeparator();
    ComboBaud = new forms::TComboBox(96, itemList(kBaudItems, 7), ToolbarPort);
    ToolbarPort->addWidget(ComboBaud);
    ToolbarPort->addSeparator();
    ComboData = new forms::TComboBox(68, itemList(kDataItems, 2), ToolbarPort);
    ToolbarPort->addWidget(ComboData);
    ToolbarPort->addSeparator();
    ComboParity = new forms::TComboBox(80, itemList(kParityItems, 3), ToolbarPort);
    ToolbarPort->addWidget(ComboParity);
    ToolbarPort->addSeparator();
    ComboHS = new forms::TComboBox(96, itemList(kHandshakeItems, 6), ToolbarPort);
    ToolbarPort->addWidget(ComboHS);
    Dock.addToolbar(ToolbarPort, 0);

    ToolbarThru = new forms::TToolbar(QStringLiteral("Data Thru"), this);
    TxtThru = ToolbarThru->addLabel(QStringLiteral("Data Thru  "));
    // After the nine of a session file's thru choice, "Virtual port…" (kVirtualThruItem).
    ComboThru = new forms::TComboBox(
        80, itemList(kThruItems, 9) << PortDirectory::instance().thruLabels().constLast(),
        ToolbarThru);
    ToolbarThru->addWidget(ComboThru);
    // The items name the devices behind COM1..COM8 and follow plugging and the Ports dialog.
    PortDirectory::instance().showIn(ComboPort, ComboThru);
    Dock.addToolbar(ToolbarThru, 0);

    ToolbarSend = new forms::TToolbar(QStringLiteral("Send Data"), this);
    TxtSend = ToolbarSend->addLabel(QStringLiteral("Data Send (F8)  "));
    EditSend = new forms::TEditComboBox(274, 19, ToolbarSend);
    ToolbarSend->addWidget(EditSend);
    ButtonSend = addButton(ToolbarSend, QStringLiteral("&Send (F9)"));
    ToolbarSend->addSeparator();
    ButtonSendHex = addButton(ToolbarSend, QStringLiteral("Hex (F10)"), 4);
    ButtonSendASCII = addButton(ToolbarSend, QStringLiteral("ASCII (F11)"), 4);
    // The initial state is set twice, here and on MenuActionSendHex in composeMenus; change one
    // and the toolbar and the menu disagree at start.
    ButtonSendHex->setDownState(true);
    Dock.addToolbar(ToolbarSend, 1);

    // Left dock: "Action" above "Display Format", in one column.
    ToolbarAction = new forms::TToolbar(QStringLiteral("Action"), this);
    // Active stands alone in its group on this toolbar, so it is the one that needs allowAllUp
    // here: without a partner to press, it must be able to come up by itself.
    ButtonActive = addButton(ToolbarAction, QStringLiteral("Active (F5)"), 1, true);
    ButtonClear = addButton(ToolbarAction, QStringLiteral("Clear (F6)"));
    DockLeft.addToolbar(ToolbarAction, 0);

    ToolbarDisplay = new forms::TToolbar(QStringLiteral("Display Format"), this);
    // Tags 1 to 4 equal the data of the View items, so Hex is 1 on both the button and the menu
    // item. Hex, Decimal and Binary share group 1 without allowAllUp, as one of them has to stay
    // chosen; Show ASCII has group 2 to itself and can be turned off.
    ButtonHex = addButton(ToolbarDisplay, QStringLiteral("Hex (F2)"), 1, false, 1);
    ButtonDec = addButton(ToolbarDisplay, QStringLiteral("Decimal (F3)"), 1, false, 2);
    ButtonBin = addButton(ToolbarDisplay, QStringLiteral("Binary (F4)"), 1, false, 3);
    ToolbarDisplay->addSeparator();
    ButtonASCII = addButton(ToolbarDisplay, QStringLiteral("Show ASCII"), 2, true, 4);
    ButtonHex->setDownState(true);
    ButtonASCII->setDownState(true);
    DockLeft.addToolbar(ToolbarDisplay, 0);
}

// Needs serial_ to exist already, since the view and the usage panel are both given their source
// here. composeColours uses PanelIn and StatusBar, so it can only come after this.
void TFormCom::composeClientArea() {
    // Panel (raised one-pixel bevel) holds the log view PanelIn (single-line border, tooltip
    // background, fixed-pitch font), which holds the paint box PaintIn and, along its right
    // edge, the real-valued scroll bar ScrollIn (vertical, 16 pixels wide).
    Panel = new QFrame(this);
    Panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel->setLineWidth(1);
    auto *panelLayout = new QVBoxLayout(Panel);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    panelLayout->setSpacing(0);

    PanelIn = new LogViewPanel(Panel);
    panelLayout->addWidget(PanelIn);
    // The window keeps its capture thread for its whole life: the view reads that one.
    const TSerial *serial = serial_.get();
    // Both sources hold the plain pointer by value and ask the thread again at each call, so the
    // view gets the current log and not a copy from now. Replacing serial_ later would leave them
    // pointing at the destroyed object.
    PanelIn->setLogSource([serial] { return serial->view(); });
    PanelIn->setStampSource([serial] { return serial->stamps(); });
    setCentralWidget(Panel);

    // Status bar: the monitored port, the thru port, the log usage.
    StatusBar = new forms::TStatusBar(this);
    // The order of these calls gives the panels their indexes 0, 1 and 2. The text set below goes
    // to panel 0 and UsagePanel is given 2, so a panel inserted earlier would shift both.
    StatusBar->addPanel(120);
    StatusBar->addPanel(120);
    StatusBar->addPanel(160);
    StatusBar->setPanelText(0, QStringLiteral("Offline"));
    setStatusBar(StatusBar);
    usage_ = new UsagePanel(
        *StatusBar, 2, SerialThread().log(), [this](const std::string &text) { showNotice(text); },
        this);
}

// Creates the menus and their starting checks; connectCommands wires nearly all the items
// afterwards, and composeColours adds its submenu to MenuView, so both have to follow.
void TFormCom::composeMenus() {
    MenuAction = new QMenu(QStringLiteral("&Action"), this);
    MenuActionActive = addItem(MenuAction, QStringLiteral("&Active"), Qt::Key_F5);
    MenuActionClear = addItem(MenuAction, QStringLiteral("&Clear log"), Qt::Key_F6);
    MenuActionExport = addItem(MenuAction, QStringLiteral("E&xport Log"), Qt::Key_F7);
    MenuActionExportTimes =
        addItem(MenuAction, QStringLiteral("Export Log with &Times\u2026"), Qt::SHIFT | Qt::Key_F7);
    MenuActionExportPcapng = addItem(MenuAction, QStringLiteral("Export as pcap&ng\u2026"));
    // Wired on the spot and kept in no member, so this item goes through neither command() nor
    // syncMenuChecks.
    connect(addItem(MenuAction, QStringLiteral("&Ports\u2026")), &QAction::triggered, this,
            [this] { openPortsDialog(this); });
    MenuAction->addSeparator();
    MenuActionReconnect = addItem(MenuAction, QStringLiteral("&Reconnect"));
    MenuActionMirrorLines = addItem(MenuAction, QStringLiteral("&Mirror Lines"));
    MenuAction->addSeparator();
    MenuActionEnterData = addItem(MenuAction, QStringLiteral("&Enter Data"), Qt::Key_F8);
    MenuActionSend = addItem(MenuAction, QStringLiteral("&Send data"), Qt::Key_F9);
    MenuAction->addSeparator();
    MenuActionSendHex = addItem(MenuAction, QStringLiteral("Send as &Hex"), Qt::Key_F10);
    MenuActionSendASCII = addItem(MenuAction, QStringLiteral("Send as AS&CII"), Qt::Key_F11);

    MenuView = new QMenu(QStringLiteral("&View"), this);
    MenuViewHex = addItem(MenuView, QStringLiteral("As Hex"), Qt::Key_F2, 1);
    MenuViewDec = addItem(MenuView, QStringLiteral("As Decimal"), Qt::Key_F3, 2);
    MenuViewBin = addItem(MenuView, QStringLiteral("As Binary"), Qt::Key_F4, 3);
    MenuView->addSeparator();
    MenuViewASCII = addItem(MenuView, QStringLiteral("Show ASCII"), {}, 4);

    // These items must be checkable before the setChecked calls below can show a mark. They are in
    // no action group, so Qt toggles each by itself and does not clear Hex when Decimal is chosen.
    for (QAction *item :
         {MenuActionActive, MenuActionReconnect, MenuActionMirrorLines, MenuActionSendHex,
          MenuActionSendASCII, MenuViewHex, MenuViewDec, MenuViewBin, MenuViewASCII}) {
        item->setCheckable(true);
    }
    // With nothing stored, reconnecting starts on and mirroring off. setChecked does not emit
    // triggered, the signal the commands listen to, so restoring these checks runs no command.
    MenuActionReconnect->setChecked(forms::setting(forms::kReconnectKey, true).toBool());
    MenuActionMirrorLines->setChecked(forms::setting(forms::kMirrorKey, false).toBool());
    MenuActionSendHex->setChecked(true);
    MenuViewHex->setChecked(true);
    MenuViewASCII->setChecked(true);
}

void TFormCom::connectCommands() {
    auto onClick = [this](forms::TToolbarButton *button, auto handler) {
        connect(button, &QToolButton::clicked, this, [this, handler] { command(handler); });
    };
    // Qt has already flipped a checkable item when triggered arrives: choosing As Hex while it is
    // checked leaves it unchecked. That is why the checks are synchronised first, before the
    // command runs.
    auto onChoose = [this](QAction *item, auto handler) {
        connect(item, &QAction::triggered, this, [this, handler] {
            syncMenuChecks();
            command(handler);
        });
    };
    // QComboBox emits activated only for a choice by the user, even of the item already shown.
    // Setting the index from code therefore does not run the handler.
    auto onPick = [this](forms::TComboBox *box, auto handler) {
        connect(box, &QComboBox::activated, this, [this, handler] { command(handler); });
    };

    onClick(ButtonActive, [this] { ButtonActiveClick(); });
    onChoose(MenuActionActive, [this] { ButtonActiveClick(); });
    // Clear asks first: see ButtonClearClick.
    connect(ButtonClear, &QToolButton::clicked, this, [this] { ButtonClearClick(); });
    connect(MenuActionClear, &QAction::triggered, this, [this] {
        syncMenuChecks();
        ButtonClearClick();
    });
    onChoose(MenuActionExport, [this] { MenuActionExportClick(); });
    onChoose(MenuActionExportTimes, [this] { MenuActionExportClick(true); });
    onChoose(MenuActionExportPcapng, [this] { MenuActionExportPcapngClick(); });
    // The item's own check is the choice (nothing else shows it), so it is not synchronised.
    connect(MenuActionReconnect, &QAction::triggered, this,
            [this] { command([this] { MenuActionReconnectClick(); }); });
    connect(MenuActionMirrorLines, &QAction::triggered, this,
            [this] { command([this] { MenuActionMirrorLinesClick(); }); });

    // The five boxes share one handler, which is not told which of them changed.
    for (forms::TComboBox *box : {ComboPort, ComboBaud, ComboData, ComboParity, ComboHS}) {
        onPick(box, [this] { ComboPortChange(); });
    }
    onPick(ComboThru, [this] { ComboThruChange(); });

    // The pointer is captured by value because the loop variable is gone by the time of the click.
    // ButtonDispClick receives the button here and the menu item in the next loop.
    for (forms::TToolbarButton *button : {ButtonHex, ButtonDec, ButtonBin, ButtonASCII}) {
        onClick(button, [this, button] { ButtonDispClick(button); });
    }
    for (QAction *item : {MenuViewHex, MenuViewDec, MenuViewBin, MenuViewASCII}) {
        onChoose(item, [this, item] { ButtonDispClick(item); });
    }

    // Sending is connected directly, without command(), from the button and the menu item alike.
    // The item is not checkable, so there is no check to synchronise.
    connect(ButtonSend, &QToolButton::clicked, this, [this] { ButtonSendClick(); });
    connect(MenuActionSend, &QAction::triggered, this, [this] { ButtonSendClick(); });
    onClick(ButtonSendHex, [this] { ButtonSendHexClick(); });
    onChoose(MenuActionSendHex, [this] { ButtonSendHexClick(); });
    onClick(ButtonSendASCII, [this] { ButtonSendASCIIClick(); });
    onChoose(MenuActionSendASCII, [this] { ButtonSendASCIIClick(); });
    onChoose(MenuActionEnterData, [this] { MenuActionEnterDataClick(); });
    composeSendKeys();
}

// Runs after composeToolbars and composeClientArea, since it uses their controls and asks PanelIn
// for its scroll bar. The window has a positive number and the controls negative ones; the numbers
// do not follow the toolbar order.
void TFormCom::setHelpContexts() {
    using forms::setHelpContext;
    setHelpContext(this, 1000);
    setHelpContext(ButtonActive, -1001);
    setHelpContext(ButtonASCII, -1002);
    setHelpContext(ButtonBin, -1003);
    setHelpContext(ButtonClear, -1004);
    setHelpContext(ButtonDec, -1005);
    setHelpContext(ButtonHex, -1006);
    setHelpContext(ButtonSend, -1007);
    setHelpContext(ButtonSendASCII, -1008);
    setHelpContext(ButtonSendHex, -1009);
    setHelpContext(ComboBaud, -1010);
    setHelpContext(ComboData, -1011);
    setHelpContext(ComboHS, -1012);
    setHelpContext(ComboParity, -1013);
    setHelpContext(ComboPort, -1014);
    setHelpContext(ComboThru, -1015);
    setHelpContext(EditSend, -1018);
    setHelpContext(PanelIn, -1036);
    setHelpContext(PanelIn->scrollIn(), -1038);
}

// QMainWindow calls this for a right click on a toolbar or dock, and shows nothing when it gets
// null.
QMenu *TFormCom::createPopupMenu() {
    // No menu to hide toolbars: they can be moved, floated and docked again, never closed.
    return nullptr;
}

} // namespace vexlor
