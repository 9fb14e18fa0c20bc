/*
 * Builds one row per port around an editable combo box whose items carry two things: a text for
 * people and, as item data, the entry to save. The constructor fills the rows from a snapshot of
 * the devices and the user's assignment, and assignment() later turns the texts shown back into
 * entries. accept() runs its check on that same result, so what is checked is what gets saved.
 * openPortsDialog() ties this to the port directory: refresh, build, show, and store the
 * assignment once the dialog is accepted.
 */
#include "monitor/ports_dialog.h"

#include "monitor/port_directory.h"
#include "serialport/tcp_serial_port.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vexlor {

namespace {

// Used both to begin the first item's text and to recognise the bare word when it is typed, so the
// two can't drift apart.
QString automaticText() {
    return QStringLiteral("automatic");
}

// "automatic: ttyUSB0 (FT232R USB UART)": what automatic gives the port now, i.e. with the
// user's choice for this one port taken away and the others' kept, so that picking the item
// gives what it says.
QString automaticItemText(int number, const PortOverview &overview,
                          const UserPortAssignment &user) {
    UserPortAssignment without = user;
    without[static_cast<std::size_t>(number - 1)].clear();
    const AssignedPort port = assignPorts(overview.devices, without, processEnvironment(),
                                          rememberedPorts())[static_cast<std::size_t>(number - 1)];
    // The index is tested before it is used on the device list. A port whose source is anything
    // but Automatic, such as Environment, also reads "no device" here.
    if (port.source != AssignedPort::Source::Automatic || port.deviceIndex < 0) {
        return automaticText() + QStringLiteral(": no device");
    }
    const SerialDeviceInfo &device = overview.devices[static_cast<std::size_t>(port.deviceIndex)];
    QString text = automaticText() + QStringLiteral(": ") + QString::fromStdString(device.name);
    if (const std::string description = shortDescription(device); !description.empty()) {
        text += QStringLiteral(" (") + QString::fromStdString(description) + QLatin1Char(')');
    }
    return text;
}

// The entry saved for a device: its by-id link when it has one, which names the same adapter
// whatever ttyUSB number it gets next time.
QString entryFor(const SerialDeviceInfo &device) {
    return QString::fromStdString(device.byIdPath.empty() ? device.path : device.byIdPath);
}

} // namespace

// Both references are read during construction and not kept, so a device plugged in while the
// dialog is open doesn't appear in it.
PortsDialog::PortsDialog(const PortOverview &overview, const UserPortAssignment &user,
                         QWidget *parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Ports"));
    auto *grid = new QGridLayout;
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        const auto at = static_cast<std::size_t>(n - 1);
        auto *box = new QComboBox(this);
        // Typed text that matches no item is taken as a device path.
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // Empty item data means no choice by the user, which is how an assignment spells
        // automatic.
        box->addItem(automaticItemText(n, overview, user), QString());
        // Index 0 is the automatic item and doubles as "no device matched" in the test after the
        // loop. If several devices match the saved entry, the last one is selected.
        int selected = 0;
        for (const SerialDeviceInfo &device : overview.devices) {
            box->addItem(QString::fromStdString(device.name + " \u2014 " + fullDescription(device)),
                         entryFor(device));
            if (namesDevice(user[at], device)) {
                selected = box->count() - 1;
            }
        }
        // A saved entry that matches no device gets an item of its own; without it the box would
        // fall back to automatic, and OK would erase the user's choice.
        if (!user[at].empty() && selected == 0) {
            // A remote port is never "present" here; it is reached when it is opened.
            const QString note = isRemotePortName(user[at]) ? QStringLiteral(" (remote port)")
                                                            : QStringLiteral(" (not present)");
            // The note is part of the text alone. The item data holds the bare entry, so "(not
            // present)" never reaches the settings.
            box->addItem(QString::fromStdString(user[at]) + note, QString::fromStdString(user[at]));
            selected = box->count() - 1;
        }
        box->setToolTip(QStringLiteral("A device, a device path, or a port on another machine: "
                                       "rfc2217://HOST:PORT or tcp://HOST:PORT"));
        box->setCurrentIndex(selected);
        choices_[at] = box;

        auto *label = new QLabel(QString::fromStdString(portDisplayName(n)), this);
        label->setBuddy(box);
        grid->addWidget(label, n - 1, 0);
        grid->addWidget(box, n - 1, 1);
        // This is the assignment in force, with the environment applied, whereas user holds just
        // the saved choices.
        const AssignedPort &port = overview.ports[at];
        if (port.source == AssignedPort::Source::Environment) {
            grid->addWidget(new QLabel(QStringLiteral("VEXLOR_COM%1 wins: %2")
                                           .arg(n)
                                           .arg(QString::fromStdString(port.device)),
                                       this),
                            n - 1, 2);
        }
    }
    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    problem_->hide();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // accept is virtual, so this connection reaches the override with its check although it names
    // QDialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(new QLabel(QStringLiteral("Ports on other machines: rfc2217://HOST:PORT "
                                                "(settings go to the server) or tcp://HOST:PORT "
                                                "(raw)"),
                                 this));
    layout->addWidget(problem_);
    layout->addWidget(buttons);
}

QString PortsDialog::problem() const {
    // isHidden() tells whether the label itself was hidden, so the answer is right even while the
    // dialog isn't on screen; isVisible() would be false then.
    return problem_->isHidden() ? QString() : problem_->text();
}

void PortsDialog::accept() {
    const UserPortAssignment user = assignment();
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        const std::string &entry = user[static_cast<std::size_t>(n - 1)];
        // Empty entries and local paths pass unchecked. The first malformed remote name stops the
        // loop, and returning without calling the base class keeps the dialog open with the focus
        // on that port.
        if (isRemotePortName(entry) && !parseRemotePortName(entry)) {
            problem_->setText(
                QStringLiteral("%1: \"%2\" is not a port on another machine; write "
                               "rfc2217://HOST:PORT or tcp://HOST:PORT (PORT 1 to 65535, an IPv6 "
                               "address in brackets)")
                    .arg(QString::fromStdString(portDisplayName(n)),
                         QString::fromStdString(entry)));
            problem_->show();
            choice(n)->setFocus();
            return;
        }
    }
    problem_->clear();
    problem_->hide();
    QDialog::accept();
}

UserPortAssignment PortsDialog::assignment() const {
    UserPortAssignment user;
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        const QComboBox *box = choices_[i];
        // The text is read rather than the current index, because typing in an editable box can
        // leave the index on the item picked before.
        const QString text = box->currentText().trimmed();
        // findText() compares the whole text and its case by default, so a partly typed item text
        // counts as typed input.
        const int item = box->findText(text);
        // An item's own text stands for its entry; anything else was typed.
        const QString entry = item >= 0 ? box->itemData(item).toString() : text;
        // The first item's text goes on after the word, as in "automatic: no device", so a bare
        // "automatic" matches no item and is caught here. Picking the item itself yields its empty
        // data, and so does an emptied box, with the same result.
        user[i] = entry == automaticText() ? std::string() : entry.toStdString();
    }
    return user;
}

void openPortsDialog(QWidget *owner) {
    PortDirectory &directory = PortDirectory::instance();
    // Done before the overview is taken, so that the lists show the devices present at this
    // moment.
    directory.refresh();
    auto *dialog = new PortsDialog(directory.overview(), directory.userAssignment(), owner);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is still alive when accepted is emitted, since delete-on-close defers the
    // deletion; its boxes can be read here.
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog] {
        PortDirectory::instance().setUserAssignment(dialog->assignment());
    });
    // Returns at once, so the result arrives through the connection above.
    dialog->open();
}

} // namespace vexlor
