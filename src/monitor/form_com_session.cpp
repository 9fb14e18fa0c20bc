// The monitor window's side of the port session: the Active command, the selectors' change
// handlers and what the session shows in the window (SessionView).

#include "monitor/form_com.h"

#include "capture/log_room_notes.h"
#include "capture/serial.h"
#include "forms/combo_box.h"
#include "forms/dialogs.h"
#include "forms/settings_store.h"
#include "forms/status_bar.h"
#include "forms/toolbar_button.h"
#include "monitor/port_directory.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cctype>
#include <string>

namespace vexlor {

bool TFormCom::captureThreadRuns() {
    if (SerialThread().start()) {
        return true;
    }
    std::string note = captureThreadNote(SerialThread());
    note[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(note[0])));
    showNotice(note + ".");
    return false;
}

void TFormCom::OpenPorts() {
    if (!captureThreadRuns()) {
        return; // no thread would record or forward: no port is opened
    }
    SerialThread().setReconnect(MenuActionReconnect->isChecked());
    SerialThread().setMirrorLines(MenuActionMirrorLines->isChecked());
    showSession(Session.OpenPorts(SerialThread(), portConfig()));
}

void TFormCom::ClosePorts() {
    showSession(Session.ClosePorts(SerialThread()));
}

void TFormCom::ButtonActiveClick() {
    if (!SerialThread().active() && !captureThreadRuns()) {
        setActiveShown(false); // the button went down by itself
        return;
    }
    if (!SerialThread().active()) {
        SerialThread().setReconnect(MenuActionReconnect->isChecked());
        SerialThread().setMirrorLines(MenuActionMirrorLines->isChecked());
    }
    showSession(Session.toggleActive(SerialThread(), portConfig()));
}

void TFormCom::MenuActionReconnectClick() {
    const bool on = MenuActionReconnect->isChecked();
    forms::storeSetting(forms::kReconnectKey, on);
    showSession(Session.setReconnect(SerialThread(), portConfig(), on));
}

void TFormCom::MenuActionMirrorLinesClick() {
    const bool on = MenuActionMirrorLines->isChecked();
    forms::storeSetting(forms::kMirrorKey, on);
    // Takes effect with the next line change the loop sees; a port that cannot follow is told
    // by the loop as a port event.
    SerialThread().setMirrorLines(on);
}

void TFormCom::ComboPortChange() {
    showSession(Session.portChanged(SerialThread(), portConfig()));
    loadRememberedSequences();
}

void TFormCom::ComboThruChange() {
    if (ComboThru->currentIndex() == kVirtualThruItem && !askVirtualThruPath()) {
        ComboThru->setCurrentIndex(0); // from code: no change handler runs
    }
    PortConfig current = portConfig();
    showSession(Session.thruChanged(SerialThread(), current));
}

bool TFormCom::askVirtualThruPath() {
    // The default folder is the user's own runtime folder, made here if need be; a folder the
    // user picks must exist (the open says so otherwise).
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!folder.isEmpty()) {
        folder += QStringLiteral("/vexlor");
        QDir().mkpath(folder);
    }
    const int monitored = ComboPort->currentIndex() + 1;
    QString name;
    for (int n = 1; n <= 8 && name.isEmpty(); ++n) {
        const QString candidate = QStringLiteral("COM%1").arg(n);
        if (n != monitored && !QFileInfo(folder + QLatin1Char('/') + candidate).isSymLink()) {
            name = candidate;
        }
    }
    forms::FileDialogOptions options;
    options.title = QStringLiteral("Virtual port: the path the program under test opens");
    options.folder = folder;
    options.fileName = name.isEmpty() ? QStringLiteral("COM2") : name;
    options.confirmOverwrite = false; // the open refuses what it may not replace, and says why
    const QString path = forms::dialogs().saveFileName(this, options);
    if (path.isEmpty()) {
        return false;
    }
    virtualThruPath_ = QFile::encodeName(path).toStdString();
    return true;
}

// --- What the session shows ----------------------------------------------------------------

void TFormCom::showSession(const SessionResult &result) {
    if (result.port.kind != PortOutcome::Untouched) {
        sends_.drop();
    }
    if (result.portStatus) {
        StatusBar->setPanelText(0, QString::fromStdString(*result.portStatus));
    }
    if (result.thruStatus) {
        StatusBar->setPanelText(1, QString::fromStdString(*result.thruStatus));
    }
    if (result.active) {
        setActiveShown(*result.active);
    }
    if (result.thruLetGo()) {
        ComboThru->setCurrentIndex(0); // from code: no change handler runs
    }
    for (const std::string &error : result.errors) {
        forms::dialogs().error(this, QString::fromStdString(error));
    }
}

void TFormCom::showNotice(const std::string &text) {
    forms::dialogs().notice(this, QString::fromStdString(text));
}

void TFormCom::showPortNotice(const std::string &port, const std::string &text, bool back) {
    // Long enough to read "is back" once; a port that is gone stays told until dismissed.
    constexpr int kBackNoticeMs = 5000;
    forms::dialogs().stateNotice(this, QString::fromStdString(port), QString::fromStdString(text),
                                 back ? kBackNoticeMs : 0);
}

bool TFormCom::askYesNo(const std::string &text) {
    return forms::dialogs().askStop(this, QString::fromStdString(text));
}

void TFormCom::setActiveShown(bool active) {
    activeShown_ = active;
    ButtonActive->setDownState(active);
    MenuActionActive->setChecked(active);
}

} // namespace vexlor
