// The room the window's panes take when they first come up in a window of the usual size: the
// log stays the larger part. Frame Details below the log and the Sequences dock beside it each
// take at most a third of the window's height or width, also both at once, so that a row and its
// decoded summary are still readable beside them; and in the narrow dock an item's Send and
// Repeat buttons are in sight without scrolling, however long its bytes.

#include "monitor/form_com.h"
#include "monitor/form_com_view.h"

#include "forms/dock_pane.h"
#include "monitor/log_view.h"
#include "monitor/sequences_dock.h"
#include "sequence/sequence_file.h"
#include "support/monitor_windows_qt.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vexlor {
namespace {

class DockRoomTest : public test::MonitorWindowsTest {
protected:
    static void decodeAsModbus(TFormCom &form) {
        QMenu *menu = FormComView(form).MenuViewDecode;
        emit menu->aboutToShow();
        for (QAction *item : menu->actions()) {
            if (item->text().remove(QLatin1Char('&')) == QStringLiteral("Modbus RTU")) {
                item->trigger();
                QCoreApplication::processEvents();
                return;
            }
        }
        ADD_FAILURE() << "no Modbus RTU item";
    }
};

TEST_F(DockRoomTest, FrameDetailsAndSequencesLeaveTheLogTheLargerPart) {
    TFormCom &form = makeForm();
    const FormComView view(form);
    decodeAsModbus(form);
    ASSERT_TRUE(view.DockDecode->isVisible()); // a decoder brings its detail pane
    EXPECT_LE(view.DockDecode->height(), form.height() / 3);

    view.MenuViewSequences->trigger();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.DockSequences->isVisible());
    EXPECT_LE(view.DockSequences->width(), form.width() / 3);
    EXPECT_LE(view.DockDecode->height(), form.height() / 3);
}

// Windows tiled in a small frame are low: the detail pane gives way before the log does, which
// keeps rows in view however low the window.
TEST_F(DockRoomTest, ALowWindowKeepsRowsOfTheLogBesideFrameDetails) {
    TFormCom &form = makeForm();
    const FormComView view(form);
    decodeAsModbus(form);
    ASSERT_TRUE(view.DockDecode->isVisible());
    for (const int height : {420, 320, 260}) {
        SCOPED_TRACE(height);
        form.resize(620, height);
        QCoreApplication::processEvents();
        EXPECT_GE(view.PaintIn->height(), 3 * view.PanelIn->rowHeight());
    }
}

TEST_F(DockRoomTest, AnItemsButtonsStayInSightInTheDock) {
    TFormCom &form = makeForm();
    const FormComView view(form);
    const SequenceFileRead read =
        parseSequenceText("item Read registers = hex:01 03 00 00 00 0A ; crc=crc-16/modbus\n"
                          "item A rather long name for a keep-alive = text:AT+KEEPALIVE=1 ; "
                          "end=crlf ; every=1000\n");
    ASSERT_TRUE(read.errors.empty());
    view.DockSequences->showSet(read.set, QStringLiteral("/tmp/a/rather/long/path/to/device.seq"));
    view.DockSequences->show();
    QCoreApplication::processEvents();
    EXPECT_LE(view.DockSequences->width(), form.width() / 3);
    const SequencesDockView dock(*view.DockSequences);
    const QWidget *viewport = dock.items()->viewport();
    for (QToolButton *button : {dock.sendButton(0), dock.sendButton(1), dock.repeatButton(1)}) {
        ASSERT_NE(button, nullptr);
        const QRect shown(button->mapTo(viewport, QPoint(0, 0)), button->size());
        EXPECT_TRUE(viewport->rect().contains(shown))
            << button->text().toStdString() << " at " << shown.x() << ".." << shown.right()
            << " of " << viewport->width();
    }

    // A file being sent shows its progress in the dock without widening it.
    const int width = view.DockSequences->width();
    SequencesDock::State state;
    state.repeating.assign(2, false);
    state.canSend = true;
    state.file = {FileSendStatus::State::Sending,
                  "/tmp/a/rather/long/path/to/firmware-image.hex",
                  18,
                  29,
                  {}};
    view.DockSequences->showState(state);
    QCoreApplication::processEvents();
    ASSERT_TRUE(dock.fileRow()->isVisible());
    EXPECT_EQ(view.DockSequences->width(), width);
}

} // namespace
} // namespace vexlor
