// The thru selector's "Virtual port…": the window asks where the port goes, makes it there for
// the program under test and shows its path; cancelling leaves the session without a thru port.

#include "monitor/form_com.h"
#include "monitor/form_com_view.h"
#include "monitor/port_directory.h"

#include "capture/serial.h"
#include "forms/combo_box.h"
#include "forms/status_bar.h"
#include "forms/toolbar_button.h"
#include "serialport/virtual_port.h"
#include "support/fake_serial_port.h"
#include "support/program_under_test.h"
#include "support/scoped_environment.h"
#include "support/scripted_dialogs_qt.h"
#include "support/session_test_files.h"

#include <QApplication>
#include <QFileInfo>
#include <filesystem>
#include <gtest/gtest.h>

namespace vexlor {
namespace {

TEST(VirtualThruInTheWindow, PickingItAsksForThePathMakesThePortAndShowsIt) {
    test::qtApp();
    test::TempFolder runtime;
    // A runtime folder is the user's alone, or it is not taken for one.
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    test::ScopedEnvironment xdg{"XDG_RUNTIME_DIR", runtime.path().string()};
    test::FakePortBank bank;
    bank.add(1);
    test::ScriptedDialogs dialogs;
    const PortOpener bankOpener = bank.opener();
    PortOpener opener = [&bankOpener](const PortRef &ref) {
        return isVirtualPortName(ref.device) ? openSerialPort(ref.device) : bankOpener(ref);
    };
    TFormCom form(nullptr, opener);
    FormComView(form).ButtonActive->click();
    ASSERT_TRUE(form.SerialThread().active());

    const std::string path = (runtime.path() / "vexlor" / "COM2").string();
    dialogs.answerFile(QString::fromStdString(path));
    FormComView(form).ComboThru->pick(kVirtualThruItem);

    // Offered in the user's runtime folder, under the first COM name that is not the monitored
    // port's; an existing link is the open's business, not the dialog's.
    ASSERT_EQ(dialogs.fileDialogs.size(), 1u);
    EXPECT_EQ(dialogs.fileDialogs[0].folder.toStdString(), (runtime.path() / "vexlor").string());
    EXPECT_EQ(dialogs.fileDialogs[0].fileName, "COM2");
    EXPECT_FALSE(dialogs.fileDialogs[0].confirmOverwrite);
    EXPECT_TRUE(QFileInfo(dialogs.fileDialogs[0].folder).isDir());

    ASSERT_TRUE(form.SerialThread().hasThru()) << dialogs.calls.size();
    EXPECT_EQ(FormComView(form).ComboThru->currentIndex(), kVirtualThruItem);
    EXPECT_EQ(FormComView(form).StatusBar->panelText(1).toStdString(), path + ":115200,8N1");
    {
        test::ProgramUnderTest program(path);
        EXPECT_TRUE(program.opened()) << "the path does not open";
    }

    // Cancelled: no thru port, and the link of the one before is gone.
    FormComView(form).ComboThru->pick(kVirtualThruItem);
    EXPECT_EQ(FormComView(form).ComboThru->currentIndex(), 0);
    EXPECT_FALSE(form.SerialThread().hasThru());
    std::error_code error;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path, error)));
    form.close();
}

} // namespace
} // namespace vexlor
