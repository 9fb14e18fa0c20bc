// The monitor window's side of the port session: the Active command, the selectors' change
// handlers and what the session shows in the window (SessionView).

#include "monitor/form_com.h"

#include "capture/serial.h"
#include "forms/application.h"
#include "forms/combo_box.h"
#include "forms/dialogs.h"
#include "forms/settings_store.h"
#include "forms/status_bar.h"
#include "forms/toolbar_button.h"

#include <QAction>

namespace vexlor {

void TFormCom::OpenPorts() {
    // Clear gives the window a new capture thread: it takes the window's choice at every open.
    SerialThread().setReconnect(MenuActionReconnect->isChecked());
    Session.OpenPorts(SerialThread(), portConfig());
}

void TFormCom::ClosePorts() {
    Session.ClosePorts(SerialThread());
}

void TFormCom::ButtonActiveClick() {
    if (!SerialThread().active()) {
        SerialThread().setReconnect(MenuActionReconnect->isChecked());
    }
    Session.toggleActive(SerialThread(), portConfig());
}

void TFormCom::MenuActionReconnectClick() {
    const bool on = MenuActionReconnect->isChecked();
    forms::storeSetting(forms::kReconnectKey, on);
    Session.setReconnect(SerialThread(), portConfig(), on);
}

void TFormCom::ComboPortChange() {
    Session.portChanged(SerialThread(), portConfig());
}

void TFormCom::ComboThruChange() {
    PortConfig current = portConfig();
    Session.thruChanged(SerialThread(), current);
}

// --- SessionView ---------------------------------------------------------------------------

void TFormCom::showError(const std::string &text) {
    forms::dialogs().error(this, QString::fromStdString(text));
}

void TFormCom::showNotice(const std::string &text) {
    forms::dialogs().notice(this, QString::fromStdString(text));
}

bool TFormCom::askYesNo(const std::string &text) {
    return forms::dialogs().askStop(this, QString::fromStdString(text));
}

void TFormCom::setActiveShown(bool active) {
    activeShown_ = active;
    ButtonActive->setDownState(active);
    MenuActionActive->setChecked(active);
}

void TFormCom::setPanelText(int panel, const std::string &text) {
    StatusBar->setPanelText(panel, QString::fromStdString(text));
}

void TFormCom::selectThruInactive() {
    ComboThru->setCurrentIndex(0);
}

void TFormCom::setBusyCursor(bool busy) {
    forms::setBusyCursor(busy);
}

void TFormCom::processMessages() {
    forms::processMessages();
}

} // namespace vexlor
