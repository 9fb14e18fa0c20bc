// The monitor window's line controls and line state: a line-state strip per port in the Line
// State toolbar (bottom dock), Action > Line Controls (DTR, RTS and a break on the monitored and
// the thru port) and View > Line Events (marker rows in the log). The strips follow the capture's
// line events at every tick; the controls go to the capture thread through the session
// (line_command.h), and a refusal comes back as a notice naming the port and the reason.
//
// Where the handshake drives a line (RTS under hardware flow, DTR under the DTR handshake), its
// items are greyed out and say so: the handshake's own use of the line wins.

#include "monitor/form_com.h"

#include "capture/serial.h"
#include "forms/combo_box.h"
#include "forms/dialogs.h"
#include "forms/settings_store.h"
#include "forms/toolbar.h"
#include "monitor/find_bar.h"
#include "monitor/line_strip.h"
#include "monitor/log_view.h"

#include <QAction>
#include <QMenu>

namespace vexlor {

namespace {

struct LineItemText {
    LineSignal line;
    const char *caption;
    const char *owned; // the caption while the handshake drives the line
};

constexpr LineItemText kDtrText{LineSignal::Dtr, "&DTR On", "DTR On (the DTR handshake drives it)"};
constexpr LineItemText kRtsText{LineSignal::Rts, "&RTS On",
                                "RTS On (the hardware handshake drives it)"};

} // namespace

void TFormCom::composeLineControls() {
    // A toolbar of their own along the bottom: the port toolbars at the top keep their row.
    forms::TDock dock(this, Qt::BottomToolBarArea);
    ToolbarLines = new forms::TToolbar(QStringLiteral("Line State"), this);
    ToolbarLines->addLabel(QStringLiteral("Port  "));
    StripPort = new LineStrip(ToolbarLines);
    ToolbarLines->addWidget(StripPort);
    ToolbarLines->addSeparator();
    ToolbarLines->addLabel(QStringLiteral("Thru  "));
    StripThru = new LineStrip(ToolbarLines);
    ToolbarLines->addWidget(StripThru);
    dock.addToolbar(ToolbarLines, 0);

    MenuAction->addSeparator();
    MenuActionLines = MenuAction->addMenu(QStringLiteral("&Line Controls"));
    const auto add = [this](const QString &caption, const QKeySequence &keys, bool checkable) {
        QAction *item = MenuActionLines->addAction(caption);
        item->setShortcut(keys);
        item->setCheckable(checkable);
        item->setEnabled(false);
        return item;
    };
    MenuActionDtr =
        add(QString::fromLatin1(kDtrText.caption), Qt::CTRL | Qt::SHIFT | Qt::Key_D, true);
    MenuActionRts =
        add(QString::fromLatin1(kRtsText.caption), Qt::CTRL | Qt::SHIFT | Qt::Key_R, true);
    MenuActionBreak = add(QStringLiteral("Send &Break\u2026"), Qt::CTRL | Qt::Key_Pause, false);
    MenuActionLines->addSeparator();
    MenuActionThruDtr = add(QStringLiteral("Thru Port DTR On"), {}, true);
    MenuActionThruRts = add(QStringLiteral("Thru Port RTS On"), {}, true);
    MenuActionThruBreak = add(QStringLiteral("Thru Port Send Break\u2026"), {}, false);

    const auto level = [this](QAction *item, PortRole role, LineSignal line) {
        connect(item, &QAction::triggered, this, [this, item, role, line](bool on) {
            command([this, item, role, line, on] {
                // The check shows the level recorded; it follows when the event comes.
                item->setChecked(!on);
                lineControl({role, line, on});
            });
        });
    };
    level(MenuActionDtr, PortRole::Monitored, LineSignal::Dtr);
    level(MenuActionRts, PortRole::Monitored, LineSignal::Rts);
    level(MenuActionThruDtr, PortRole::Thru, LineSignal::Dtr);
    level(MenuActionThruRts, PortRole::Thru, LineSignal::Rts);
    connect(MenuActionBreak, &QAction::triggered, this,
            [this] { command([this] { MenuActionBreakClick(PortRole::Monitored); }); });
    connect(MenuActionThruBreak, &QAction::triggered, this,
            [this] { command([this] { MenuActionBreakClick(PortRole::Thru); }); });

    MenuViewLineEvents = MenuView->addAction(QStringLiteral("L&ine Events"));
    MenuViewLineEvents->setCheckable(true);
    connect(MenuViewLineEvents, &QAction::triggered, this, [this](bool on) {
        setLineEventsShown(on);
        forms::storeSetting(forms::kLineEventsKey, on);
    });
    setLineEventsShown(forms::setting(forms::kLineEventsKey, false).toBool());
}

void TFormCom::setLineEventsShown(bool shown) {
    MenuViewLineEvents->setChecked(shown);
    PanelIn->setLineEventsShown(shown);
    PanelInResize();
    PanelIn->refreshRows();
}

void TFormCom::lineControl(const LineCommand &command) {
    showSession(Session.setLineControl(SerialThread(), portConfig(), command));
}

void TFormCom::MenuActionBreakClick(PortRole role) {
    const QString typed = forms::dialogs().askText(
        this, QStringLiteral("Send Break"),
        QStringLiteral("Length of the break in milliseconds (1 to %1):").arg(kMaxBreakMs),
        QString::number(breakMs_));
    if (typed.isEmpty()) {
        return; // cancelled
    }
    bool ok = false;
    const int ms = typed.trimmed().toInt(&ok);
    if (!ok || ms < 1 || ms > kMaxBreakMs) {
        forms::dialogs().error(
            this, QStringLiteral("\"%1\" is not a break length: give a number of milliseconds "
                                 "from 1 to %2.")
                      .arg(typed, QString::number(kMaxBreakMs)));
        return;
    }
    breakMs_ = ms;
    lineControl({role, LineSignal::Break, true, ms});
}

void TFormCom::resetLineStates() {
    lineFollowers_[0].reset();
    lineFollowers_[1].reset();
    lineSeen_[0] = lineSeen_[1] = 0;
    lineControlsShownFor_ = -1;
    PanelIn->resetLineEvents();
}

void TFormCom::refreshLines() {
    const StampView stamps = SerialThread().stamps();
    LineStrip *strips[2] = {StripPort, StripThru};
    bool recorded = false;
    bool levels = false;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::int32_t before = lineSeen_[i];
        lineSeen_[i] = stamps.lineEventCount(static_cast<PortRole>(i));
        recorded = recorded || lineSeen_[i] != before;
        if (lineFollowers_[i].follow(stamps)) {
            strips[i]->setState(lineFollowers_[i].state());
            levels = true;
        }
    }
    if (recorded) {
        PanelIn->lineEventsGrew(); // marks, and marker rows where they are shown
    }
    // The controls: only for a port of the active session, and not for a line the handshake
    // drives. The settings are those the window's selectors give both ports. A tick that finds
    // the session, the handshake and the levels as before leaves the items alone.
    const bool active = SerialThread().active();
    const int shownFor = (active ? 1 : 0) | (SerialThread().hasPort() ? 2 : 0) |
                         (SerialThread().hasThru() ? 4 : 0) | ComboHS->currentIndex() << 3;
    if (!levels && shownFor == lineControlsShownFor_) {
        return;
    }
    lineControlsShownFor_ = shownFor;
    const std::uint32_t flags = lineSettingsFor(LineSettings{}, portConfig()).flags;
    struct Item {
        QAction *item;
        PortRole role;
        const LineItemText *text; // null: a break
    };
    const Item items[] = {
        {MenuActionDtr, PortRole::Monitored, &kDtrText},
        {MenuActionRts, PortRole::Monitored, &kRtsText},
        {MenuActionBreak, PortRole::Monitored, nullptr},
        {MenuActionThruDtr, PortRole::Thru, &kDtrText},
        {MenuActionThruRts, PortRole::Thru, &kRtsText},
        {MenuActionThruBreak, PortRole::Thru, nullptr},
    };
    for (const Item &it : items) {
        const std::size_t i = static_cast<std::size_t>(it.role);
        const bool open = active && (it.role == PortRole::Monitored ? SerialThread().hasPort()
                                                                    : SerialThread().hasThru());
        const bool owned = it.text != nullptr && lineflag::handshakeOwns(flags, it.text->line);
        if (it.item->isEnabled() != (open && !owned)) {
            it.item->setEnabled(open && !owned);
        }
        if (it.text == nullptr) {
            continue;
        }
        const QString thru = it.role == PortRole::Thru ? QStringLiteral("Thru Port ") : QString();
        const QString caption =
            thru + (owned            ? QString::fromLatin1(it.text->owned)
                    : thru.isEmpty() ? QString::fromLatin1(it.text->caption)
                                     : QString::fromLatin1(it.text->caption).remove('&'));
        if (it.item->text() != caption) {
            it.item->setText(caption);
        }
        const std::optional<bool> on = lineFollowers_[i].state().levelOf(it.text->line);
        if (it.item->isChecked() != on.value_or(false)) {
            it.item->setChecked(on.value_or(false));
        }
    }
}

void TFormCom::findLineEventStep(const FindQuery &query, SearchStep step) {
    LineEventQuery wanted;
    if (query.eventSignal >= 0 && query.eventSignal < kLineSignals) {
        wanted.signal = static_cast<LineSignal>(query.eventSignal);
    }
    wanted.monitored = query.direction != SearchDirection::Transmitted;
    wanted.thru = query.direction != SearchDirection::Received;
    // A changed query starts again from the event shown: Next finds it again if it matches.
    LineEventPlace from = lineMatch_;
    if (from.entry >= 0 && step == SearchStep::Next && !(query == matchQuery_)) {
        from.index -= 1;
    }
    const LineEventHit hit =
        findLineEvent(SerialThread().stamps(), wanted, from,
                      step == SearchStep::Next ? LineEventStep::Next : LineEventStep::Previous);
    matchQuery_ = query;
    if (!hit.found) {
        lineMatch_ = {};
        PanelIn->setMark(0, 0);
        matchEntry_ = -1;
        BarFind->setStatus(QStringLiteral("No such line event"));
        return;
    }
    lineMatch_ = hit.place;
    matchEntry_ = hit.event.entry;
    setFollow(false);
    if (2 * (std::int64_t{hit.event.entry} + 1) > PanelIn->lastLen()) {
        tick_->run(); // the view counts the log's length first
    }
    // The entry the event names (a damaged byte, or the one it came before), when there is one.
    const bool onEntry = 2 * std::int64_t{hit.event.entry} < PanelIn->lastLen();
    PanelIn->setMark(hit.event.entry, onEntry ? 1 : 0);
    PanelIn->showEntry(hit.event.entry);
    BarFind->setStatus(
        QString::fromStdString(std::string(lineEventText(hit.event.kind))) +
        (hit.event.role == PortRole::Thru ? QStringLiteral(" (thru): ") : QStringLiteral(": ")) +
        foundText(hit.ordinal, hit.total, hit.wrapped));
}

} // namespace vexlor
