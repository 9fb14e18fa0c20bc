#pragma once
// The ports of the desktop program: the devices present, the user's assignment of them to
// COM1..COM8 (kept in the settings), and the texts the port selectors show. One per process;
// every window's selectors follow it.
//
// An automatic number, once given, stays with its device (port_assignment.h); the directory
// keeps those numbers in the settings as it gives them.
//
// Plugging or unplugging a device changes the device folder, which a file-system watcher reports
// (no polling: an idle program costs nothing here); the directory then looks again once the
// burst of changes a plug makes has settled, and tells the windows when anything they show
// changed.

#include "serialport/port_names.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <array>

namespace vexlor {

namespace forms {
class TComboBox;
}

// ComboThru's last item: a virtual port the window makes for the program under test, at a path
// the user chooses when picking it.
inline constexpr int kVirtualThruItem = 9;

class PortDirectory final : public QObject {
    Q_OBJECT
public:
    static PortDirectory &instance();

    const PortOverview &overview() const { return overview_; }
    // The selector texts: ComboPort's eight, ComboThru's ten ("inactive" first, "Virtual port…"
    // last).
    QStringList portLabels() const;
    QStringList thruLabels() const;

    UserPortAssignment userAssignment() const { return userPortAssignment(); }
    // Saves the user's assignment in the settings, puts it in force and refreshes.
    void setUserAssignment(const UserPortAssignment &user);

    // Drops the automatic numbers given so far: the devices present are numbered afresh, in
    // discovery order.
    void forgetAutomaticNumbers();

    // Puts something of this run behind COMn (the demo's simulated device at device): the
    // selectors name it, "COM1 — simulated device", instead of the device the port is assigned,
    // and the windows' panels and notices name device. An empty role gives the port back to its
    // device.
    void setStandIn(int number, const QString &role, const std::string &device = {});
    // The device behind COMn for this run: a stand-in's, else the one the port is assigned.
    std::string deviceOf(int number) const;

    // Looks again now (and watches the device folder named by the environment at this moment).
    void refresh();

    // Shows the labels in the two selectors, now and after every change.
    void showIn(forms::TComboBox *port, forms::TComboBox *thru);

signals:
    void changed();

private:
    PortDirectory();
    void watchDeviceFolders();

    PortOverview overview_;
    QStringList labels_;
    std::array<QString, kPortCount> standIns_;
    std::array<std::string, kPortCount> standInDevices_;
    QFileSystemWatcher watcher_;
    QTimer settle_; // single shot after the last change of a burst
};

} // namespace vexlor
