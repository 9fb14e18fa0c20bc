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

// "Ports/COM1": key COM1 of the group the command line reads too (port_settings.h).
QString settingsKey(int number) {
    return QString::fromLatin1(kPortsSettingsGroup) + QLatin1Char('/') +
           QString::fromStdString(portDisplayName(number));
}

UserPortAssignment loadUserAssignment() {
    UserPortAssignment user;
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        user[static_cast<std::size_t>(n - 1)] =
            forms::setting(settingsKey(n).toLatin1().constData()).toString().toStdString();
    }
    return user;
}

} // namespace

PortDirectory &PortDirectory::instance() {
    static PortDirectory *directory = new PortDirectory; // lives as long as the application
    return *directory;
}

PortDirectory::PortDirectory() {
    setUserPortAssignment(loadUserAssignment());
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &PortDirectory::refresh);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_,
            qOverload<>(&QTimer::start));
    refresh();
}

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
    overview_ = currentPorts();
    QStringList labels;
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        labels << QString::fromStdString(portLabel(n, overview_));
    }
    if (labels != labels_) {
        labels_ = labels;
        emit changed();
    }
}

QStringList PortDirectory::portLabels() const {
    return labels_;
}

QStringList PortDirectory::thruLabels() const {
    return QStringList{QString::fromLatin1(kThruItems[0])} + labels_;
}

void PortDirectory::setUserAssignment(const UserPortAssignment &user) {
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        const std::string &entry = user[static_cast<std::size_t>(n - 1)];
        const QByteArray key = settingsKey(n).toLatin1();
        if (entry.empty()) {
            forms::removeSetting(key.constData());
        } else {
            forms::storeSetting(key.constData(), QString::fromStdString(entry));
        }
    }
    setUserPortAssignment(user);
    refresh();
}

void PortDirectory::showIn(forms::TComboBox *port, forms::TComboBox *thru) {
    // The closed boxes stay narrow enough for both toolbars to share their row in a window of
    // ordinary width: room for a label like the one below, longer ones cut with "…".
    auto show = [this, port, thru] {
        const int room = port->fontMetrics().horizontalAdvance(
            QStringLiteral("COM8 \u2014 ttyUSB10 (FT232R USB UART)"));
        port->setItemTexts(portLabels(), room);
        thru->setItemTexts(thruLabels(), room);
    };
    show();
    connect(this, &PortDirectory::changed, port, show);
}

} // namespace vexlor
