// The ports in the window: selector texts from discovery, following plugs, and the Ports dialog
// that assigns devices to COM1..COM8 and keeps the choice in the settings.

#include "monitor/ports_dialog.h"

#include "forms/combo_box.h"
#include "monitor/form_com.h"
#include "monitor/form_com_view.h"
#include "monitor/port_directory.h"
#include "serialport/port_settings.h"
#include "support/fake_device_tree.h"
#include "support/fake_serial_port.h"
#include "support/scripted_dialogs_qt.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSettings>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace vexlor {
namespace {

const QString kDash = QString(QChar(0x2014));

class PortsDialogTest : public ::testing::Test {
protected:
    // The settings file as the command line's reader gets it.
    static std::string settingsText() {
        std::ifstream file(test::testSettingsFile().toStdString());
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    void SetUp() override {
        test::qtApp();
        usb_ = tree_.devRoot() + "/ttyUSB0";
        byId_ = tree_.devRoot() + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
        tree_.addUsbSerial("ttyUSB0", {}, "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        tree_.addUart("ttyS0", "4", "serial", true);
        directory().forgetAutomaticNumbers(); // numbers given in an earlier test are not ours
        directory().setUserAssignment({});
        form_ = std::make_unique<TFormCom>(nullptr, bank_.opener());
        form_->show();
    }

    void TearDown() override {
        form_->close();
        form_.reset();
        for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
            directory().setStandIn(n, QString());
        }
        directory().setUserAssignment({});
    }

    static PortDirectory &directory() { return PortDirectory::instance(); }

    QString portItem(int index) const { return FormComView(*form_).ComboPort->itemText(index); }

    // Action -> Ports..., and the dialog it opened.
    PortsDialog *openDialog() {
        for (QAction *item : FormComView(*form_).MenuAction->actions()) {
            if (item->text() == QStringLiteral("&Ports\u2026")) {
                item->trigger();
            }
        }
        // One closed before may wait for its deletion still.
        for (PortsDialog *dialog : form_->findChildren<PortsDialog *>()) {
            if (dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }

    test::FakeDeviceTree tree_;
    test::ScopedDiscoveryRoots roots_{tree_};
    test::ScopedEnvironment com1_{"VEXLOR_COM1", ""}; // empty counts as unset
    test::ScopedEnvironment com2_{"VEXLOR_COM2", ""};
    test::ScopedEnvironment com3_{"VEXLOR_COM3", ""};
    std::string usb_;
    std::string byId_;
    test::ScriptedDialogs dialogs_;
    test::FakePortBank bank_;
    std::unique_ptr<TFormCom> form_;
};

TEST_F(PortsDialogTest, SelectorsNameTheDevicesBehindThePorts) {
    ASSERT_EQ(FormComView(*form_).ComboPort->count(), 8);
    ASSERT_EQ(FormComView(*form_).ComboThru->count(), 10);
    EXPECT_EQ(portItem(0), "COM1 " + kDash + " ttyUSB0 (FT232R USB UART)");
    EXPECT_EQ(portItem(1), "COM2 " + kDash + " ttyS0 (16550A UART)");
    EXPECT_EQ(portItem(2), "COM3");
    EXPECT_EQ(FormComView(*form_).ComboThru->itemText(0), "inactive");
    EXPECT_EQ(FormComView(*form_).ComboThru->itemText(1), portItem(0));
    EXPECT_EQ(FormComView(*form_).ComboThru->itemText(8), "COM8");
    // The closed box is wide enough for the port's name it shows.
    EXPECT_GE(FormComView(*form_).ComboPort->width(),
              FormComView(*form_).ComboPort->fontMetrics().horizontalAdvance(
                  FormComView(*form_).ComboPort->shownText()));
}

// The demo puts its simulated device and host behind COM1 and COM2: the selectors say which is
// which, the window's ports name the demo's devices (its panels and notices say them), and the
// ports show their own devices again once the demo gives them back.
TEST_F(PortsDialogTest, SelectorsNameWhatStandsInForAPort) {
    const std::string assigned = form_->portConfig().port.device;
    directory().setStandIn(1, QStringLiteral("simulated device"), "/dev/pts/97");
    directory().setStandIn(2, QStringLiteral("simulated host"), "/dev/pts/98");
    EXPECT_EQ(portItem(0), "COM1 " + kDash + " simulated device");
    EXPECT_EQ(portItem(1), "COM2 " + kDash + " simulated host");
    EXPECT_EQ(FormComView(*form_).ComboThru->itemText(2), "COM2 " + kDash + " simulated host");
    EXPECT_EQ(form_->portConfig().port.device, "/dev/pts/97");
    directory().setStandIn(1, QString());
    directory().setStandIn(2, QString());
    EXPECT_EQ(portItem(0), "COM1 " + kDash + " ttyUSB0 (FT232R USB UART)");
    EXPECT_EQ(portItem(1), "COM2 " + kDash + " ttyS0 (16550A UART)");
    EXPECT_EQ(form_->portConfig().port.device, assigned);
}

TEST_F(PortsDialogTest, TheClosedBoxShowsThePortsNameAndTheListAndTipTheDevice) {
    tree_.addUsbSerial("ttyUSB1",
                       {"1234", "5678", "Acme", "Multi-Protocol Serial Converter, Long Name", ""},
                       "usb-Acme_Converter-if00-port0");
    directory().refresh();
    ASSERT_EQ(portItem(2),
              "COM3 " + kDash + " ttyUSB1 (Multi-Protocol Serial Converter, Long Name)");
    FormComView(*form_).ComboPort->setCurrentIndex(2);
    forms::TComboBox *box = FormComView(*form_).ComboPort;
    EXPECT_EQ(box->shownText(), "COM3");
    EXPECT_EQ(box->toolTip(), portItem(2));
    // The closed box keeps its designed width; the list is wide enough for every label.
    EXPECT_LT(box->width(), box->fontMetrics().horizontalAdvance(portItem(1)));
    EXPECT_GE(box->view()->minimumWidth(), box->sizeHint().width());
    // A port without a device behind it needs no tip.
    box->setCurrentIndex(5);
    EXPECT_EQ(box->shownText(), "COM6");
    EXPECT_TRUE(box->toolTip().isEmpty());
    FormComView(*form_).ComboThru->setCurrentIndex(3);
    EXPECT_EQ(FormComView(*form_).ComboThru->shownText(), "COM3");
    EXPECT_EQ(FormComView(*form_).ComboThru->toolTip(), portItem(2));
}

// A plug gives the new device a free number and moves no other: a session saved as COM2 opens
// the same device after an adapter was plugged in. An unplugged device's number waits for it.
TEST_F(PortsDialogTest, SelectorsFollowPlugsAndEveryDeviceKeepsItsNumber) {
    FormComView(*form_).ComboPort->setCurrentIndex(1);
    const QString usb = "COM1 " + kDash + " ttyUSB0 (FT232R USB UART)";
    const QString uart = "COM2 " + kDash + " ttyS0 (16550A UART)";
    const QString uno = "COM3 " + kDash + " ttyACM0 (Uno)";
    // Discovery lists the new adapter first (USB by by-id name: "usb-Arduino" before
    // "usb-FTDI"), which must not renumber the others.
    tree_.addAcm("ttyACM0", {"2341", "0043", "Arduino", "Uno", "8573"},
                 "usb-Arduino_Uno_8573-if00");
    EXPECT_TRUE(test::processEventsUntil([this, &uno] { return portItem(2) == uno; }))
        << portItem(2).toStdString();
    EXPECT_EQ(portItem(0), usb);
    EXPECT_EQ(portItem(1), uart);
    EXPECT_EQ(FormComView(*form_).ComboPort->currentIndex(), 1); // the stored index does not move

    tree_.remove("ttyUSB0");
    EXPECT_TRUE(test::processEventsUntil([this] { return portItem(0) == "COM1"; }))
        << portItem(0).toStdString();
    EXPECT_EQ(portItem(1), uart);
    EXPECT_EQ(portItem(2), uno);

    // Plugged back in under another tty name, the adapter is known by its by-id link.
    tree_.addUsbSerial("ttyUSB3", {}, "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    const QString usbBack = "COM1 " + kDash + " ttyUSB3 (FT232R USB UART)";
    EXPECT_TRUE(test::processEventsUntil([this, &usbBack] { return portItem(0) == usbBack; }))
        << portItem(0).toStdString();
    EXPECT_EQ(portItem(2), uno);

    // The numbers are in the settings file, where the command line finds them too.
    const RememberedPorts saved = parseRememberedPorts(settingsText());
    EXPECT_EQ(saved[0], "by-id:usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    EXPECT_EQ(saved[1].rfind("sysfs:", 0), 0u) << saved[1];
    EXPECT_EQ(saved[2], "by-id:usb-Arduino_Uno_8573-if00");

    // The Ports dialog names what "automatic" gives each port now.
    PortsDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->choice(1)->itemText(0), "automatic: ttyUSB3 (FT232R USB UART)");
    EXPECT_EQ(dialog->choice(3)->itemText(0), "automatic: ttyACM0 (Uno)");
    EXPECT_EQ(dialog->choice(4)->itemText(0), "automatic: no device");
    dialog->reject();
}

TEST_F(PortsDialogTest, ChoiceIsSavedAppliedAndReadableWithoutTheGui) {
    PortsDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Ports");
    // COM1 := the UART, COM2 := the adapter (saved by its stable link), COM4 := a typed path.
    QComboBox *com1 = dialog->choice(1);
    EXPECT_EQ(com1->currentText(), "automatic: ttyUSB0 (FT232R USB UART)");
    const int uart = com1->findData(QString::fromStdString(tree_.devRoot() + "/ttyS0"));
    ASSERT_GT(uart, 0);
    EXPECT_EQ(com1->itemText(uart), "ttyS0 " + kDash + " 16550A UART, driver serial");
    com1->setCurrentIndex(uart);
    QComboBox *com2 = dialog->choice(2);
    com2->setCurrentIndex(com2->findData(QString::fromStdString(byId_)));
    EXPECT_EQ(com2->currentText(), "ttyUSB0 " + kDash +
                                       " FTDI FT232R USB UART, serial A50285BI, 0403:6001, "
                                       "driver ftdi_sio");
    dialog->choice(4)->setEditText(QStringLiteral("/dev/pts/99"));
    dialog->accept();

    const UserPortAssignment expected = {tree_.devRoot() + "/ttyS0", byId_, "", "/dev/pts/99"};
    EXPECT_EQ(directory().userAssignment(), expected);
    EXPECT_EQ(portItem(0), "COM1 " + kDash + " ttyS0 (16550A UART)");
    EXPECT_EQ(portItem(1), "COM2 " + kDash + " ttyUSB0 (FT232R USB UART)");
    EXPECT_EQ(portItem(2), "COM3");
    EXPECT_EQ(portItem(3), "COM4 " + kDash + " pts/99");

    // The file the settings went to says the same to the command line's reader.
    const std::string saved = settingsText();
    EXPECT_EQ(parseUserPortAssignment(saved), expected) << saved;

    // Opened again, the dialog shows the choice; Cancel changes nothing.
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->choice(1)->currentData().toString().toStdString(),
              tree_.devRoot() + "/ttyS0");
    EXPECT_EQ(dialog->choice(2)->currentData().toString().toStdString(), byId_);
    EXPECT_EQ(dialog->choice(4)->currentText(), "/dev/pts/99 (not present)");
    EXPECT_EQ(dialog->assignment(), expected);
    dialog->choice(1)->setCurrentIndex(0);
    dialog->reject();
    EXPECT_EQ(directory().userAssignment(), expected);
}

TEST_F(PortsDialogTest, PortsOnOtherMachinesAreAssignedSavedShownAndUsed) {
    PortsDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->choice(4)->setEditText(QStringLiteral("rfc2217://lab-pi:2217"));
    dialog->choice(5)->setEditText(QStringLiteral("tcp://[::1]:4001"));
    // Malformed remote names are refused with the reason, and nothing is saved.
    const struct {
        const char *text;
    } malformed[] = {{"rfc2217://lab-pi"}, {"tcp://lab-pi:70000"}, {"rfc2217://::1:2217"}};
    for (const auto &m : malformed) {
        SCOPED_TRACE(m.text);
        dialog->choice(6)->setEditText(QString::fromLatin1(m.text));
        dialog->accept();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->problem().startsWith(QStringLiteral("COM6: \"") +
                                                 QString::fromLatin1(m.text) + "\""))
            << dialog->problem().toStdString();
        EXPECT_EQ(directory().userAssignment(), UserPortAssignment{});
    }
    dialog->choice(6)->setCurrentIndex(0); // automatic again
    dialog->accept();
    EXPECT_FALSE(dialog->isVisible());

    const UserPortAssignment expected = {"", "", "", "rfc2217://lab-pi:2217", "tcp://[::1]:4001"};
    EXPECT_EQ(directory().userAssignment(), expected);
    // The window's selectors name them, and COM4 is what a capture on COM4 opens, in the window
    // and (from the settings file) on the command line.
    EXPECT_EQ(portItem(3), "COM4 " + kDash + " rfc2217://lab-pi:2217");
    EXPECT_EQ(portItem(4), "COM5 " + kDash + " tcp://[::1]:4001");
    FormComView(*form_).ComboPort->setCurrentIndex(3);
    EXPECT_EQ(form_->portConfig().port.device, "rfc2217://lab-pi:2217");
    EXPECT_EQ(portDeviceName(5), "tcp://[::1]:4001");
    const std::string saved = settingsText();
    EXPECT_EQ(parseUserPortAssignment(saved), expected) << saved;

    // Opened again, the dialog shows them as remote ports, not as devices that are missing.
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->choice(4)->currentText(), "rfc2217://lab-pi:2217 (remote port)");
    EXPECT_EQ(dialog->choice(5)->currentText(), "tcp://[::1]:4001 (remote port)");
    EXPECT_EQ(dialog->assignment(), expected);
    dialog->reject();
}

TEST_F(PortsDialogTest, ChosenDeviceThatIsUnpluggedKeepsItsPort) {
    UserPortAssignment user;
    user[1] = byId_;
    directory().setUserAssignment(user);
    EXPECT_EQ(portItem(1), "COM2 " + kDash + " ttyUSB0 (FT232R USB UART)");
    EXPECT_EQ(portItem(0), "COM1 " + kDash + " ttyS0 (16550A UART)");
    tree_.remove("ttyUSB0");
    EXPECT_TRUE(test::processEventsUntil([this] {
        return portItem(1) == "COM2 " + kDash + " usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    })) << portItem(1).toStdString();
    EXPECT_EQ(portItem(0), "COM1 " + kDash + " ttyS0 (16550A UART)");
}

TEST_F(PortsDialogTest, DialogSaysWhereTheEnvironmentWins) {
    test::ScopedEnvironment com3("VEXLOR_COM3", "/dev/pts/42");
    PortsDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QStringList notes;
    for (const QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->text().startsWith(QStringLiteral("VEXLOR_COM"))) {
            notes << label->text();
        }
    }
    EXPECT_EQ(notes, QStringList{QStringLiteral("VEXLOR_COM3 wins: /dev/pts/42")});
    dialog->reject();
}

} // namespace
} // namespace vexlor
