#include "monitor/port_directory.h"

#include "forms/settings_store.h"

#include "capture/port_session.h"
#include "forms/combo_box.h"
#include "serialport/port_settings.h"

#include <QDir>

namespace vexlor {

namespace {

// A plug makes the device node first and its by-id link a moment later.
constexpr int kSettleMs = 300;

// "Ports/COM1": key COM1 of a group the command line reads too (port_settings.h).
QByteArray settingsKey(const char *group, int number) {
    return (QString::fromLatin1(group) + QLatin1Char('/') +
            QString::fromStdString(portDisplayName(number)))
        .toLatin1();
}

// Port n sits at index n - 1, so COM1 is values[0]; storePortGroup uses the same layout.
std::array<std::string, kPortCount> loadPortGroup(const char *group) {
    std::array<std::string, kPortCount> values;
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        values[static_cast<std::size_t>(n - 1)] =
            forms::setting(settingsKey(group, n).constData()).toString().toStdString();
    }
    return values;
}

// Absent keys for empty values, so that the file holds only what was chosen or given.
void storePortGroup(const char *group, const std::array<std::string, kPortCount> &values) {
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        const std::string &value = values[static_cast<std::size_t>(n - 1)];
        const QByteArray key = settingsKey(group, n);
        if (value.empty()) {
            forms::removeSetting(key.constData());
        } else {
            forms::storeSetting(key.constData(), QString::fromStdString(value));
        }
    }
}

} // namespace

// The first call constructs the directory, which already reads the settings and looks for devices.
// The object is never deleted, so its timer and watcher are not torn down during static
// destruction, after the application object is gone.
PortDirectory &PortDirectory::instance() {
    static PortDirectory *directory = new PortDirectory; // lives as long as the application
    return *directory;
}

PortDirectory::PortDirectory() {
    // Both groups must be in force before the refresh() below, which starts from the remembered
    // numbers. With none loaded, it would number the devices afresh and overwrite the saved
    // numbers.
    setUserPortAssignment(loadPortGroup(kPortsSettingsGroup));
    setRememberedPorts(loadPortGroup(kRememberedPortsSettingsGroup));
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &PortDirectory::refresh);
    // Starting a running QTimer restarts it, so each change pushes the refresh back: changes at 0,
    // 100 and 250 ms give one refresh at about 550 ms.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_,
            qOverload<>(&QTimer::start));
    refresh();
}

// Brings the watcher in line with the folders that exist now. The parents are watched as well
// because the by-id folder may appear only with the first device: the change in its parent leads
// to a refresh, which then adds it. A folder that was deleted and made again is picked up the same
// way.
void PortDirectory::watchDeviceFolders() {
    const DiscoveryRoots roots = discoveryRootsFromEnvironment();
    const QString dev = QString::fromStdString(roots.dev);
    QStringList wanted;
    for (const QString &folder :
         {dev, dev + QStringLiteral("/serial"), dev + QStringLiteral("/serial/by-id")}) {
        if (QDir(folder).exists()) {
            wanted << folder;
        }
    }
    const QStringList watched = watcher_.directories();
    for (const QString &folder : watched) {
        if (!wanted.contains(folder)) {
            watcher_.removePath(folder);
        }
    }
    for (const QString &folder : wanted) {
        if (!watched.contains(folder)) {
            watcher_.addPath(folder);
        }
    }
}

void PortDirectory::refresh() {
    watchDeviceFolders();
    // The overview is replaced on every refresh, even when the labels stay the same and changed()
    // is not emitted.
    overview_ = currentPorts();
    // The numbers given now are kept from here on, also for the command line.
    const RememberedPorts before = rememberedPorts();
    const RememberedPorts after = rememberPorts(overview_.ports, overview_.devices, before);
    // The settings are written only when a number was really given or moved, not at every plug or
    // unplug.
    if (after != before) {
        storePortGroup(kRememberedPortsSettingsGroup, after);
        setRememberedPorts(after);
    }
    QStringList labels;
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        const QString &standIn = standIns_[static_cast<std::size_t>(n - 1)];
        labels << (standIn.isEmpty() ? QString::fromStdString(portLabel(n, overview_))
                                     : QString::fromStdString(portDisplayName(n)) +
                                           QStringLiteral(" \u2014 ") + standIn);
    }
    if (labels != labels_) {
        // Stored before the signal, since the slots read the labels back through portLabels() and
        // thruLabels().
        labels_ = labels;
        emit changed();
    }
}

QStringList PortDirectory::portLabels() const {
    return labels_;
}

// With "inactive" at index 0, COMn is at index n and the virtual port at 9, which has to stay
// equal to kVirtualThruItem.
QStringList PortDirectory::thruLabels() const {
    return QStringList{QString::fromLatin1(kThruItems[0])} + labels_ +
           QStringList{QStringLiteral("Virtual port\u2026")};
}

void PortDirectory::setUserAssignment(const UserPortAssignment &user) {
    storePortGroup(kPortsSettingsGroup, user);
    setUserPortAssignment(user);
    refresh();
}

void PortDirectory::setStandIn(int number, const QString &role, const std::string &device) {
    if (number < kFirstPortNumber || number > kLastPortNumber) {
        return;
    }
    standIns_[static_cast<std::size_t>(number - 1)] = role;
    // An empty role drops the device too, whatever was passed, so deviceOf() falls back to the
    // assigned one.
    standInDevices_[static_cast<std::size_t>(number - 1)] = role.isEmpty() ? std::string() : device;
    refresh();
}

std::string PortDirectory::deviceOf(int number) const {
    if (number >= kFirstPortNumber && number <= kLastPortNumber) {
        const std::string &standIn = standInDevices_[static_cast<std::size_t>(number - 1)];
        if (!standIn.empty()) {
            return standIn;
        }
    }
    return portDeviceName(number);
}

void PortDirectory::forgetAutomaticNumbers() {
    // An empty array removes every key of the group. Settings and memory are both cleared before
    // refresh(), which would otherwise carry the old numbers on.
    storePortGroup(kRememberedPortsSettingsGroup, {});
    setRememberedPorts({});
    refresh();
}

void PortDirectory::showIn(forms::TComboBox *port, forms::TComboBox *thru) {
    // The closed boxes show the port's name alone, so that a long device name never pushes the
    // toolbars' other selectors out of a window of ordinary width; the list and the tooltip say
    // which device it is.
    auto show = [this, port, thru] {
        auto shortOf = [](const QStringList &labels) {
            QStringList names;
            for (const QString &label : labels) {
                // "COM1 — simulated device" becomes "COM1"; a text without the dash, such as
                // "inactive", stays whole.
                names << label.section(QStringLiteral(" \u2014 "), 0, 0);
            }
            return names;
        };
        port->setItemTexts(portLabels(), shortOf(portLabels()));
        thru->setItemTexts(thruLabels(), shortOf(thruLabels()));
    };
    show();
    // With port as the context object, Qt drops the connection when port is destroyed; thru is a
    // bare pointer in the lambda and must live at least as long.
    connect(this, &PortDirectory::changed, port, show);
}

} // namespace vexlor
