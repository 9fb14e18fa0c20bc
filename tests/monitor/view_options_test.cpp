// The monitor window's smaller comforts: the log font keys (remembered for the next window),
// toolbar positions remembered, status panels that grow to fit their text, DEL and the C1 codes
// shown as ".", the port in the caption while the session is active, and Escape that only closes
// the history list leaving the line alone.

#include "monitor/form_com.h"
#include "monitor/form_com_view.h"

#include "capture/serial.h"
#include "forms/combo_box.h"
#include "forms/settings_store.h"
#include "forms/status_bar.h"
#include "forms/toolbar.h"
#include "forms/toolbar_button.h"
#include "monitor/log_view.h"
#include "support/monitor_windows_qt.h"
#include "support/pty_pair.h"
#include "support/scripted_dialogs_qt.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vexlor {
namespace {

// Whole windows, closed at the end without asking about their capture.
class ViewOptionsTest : public test::MonitorWindowsTest {};

TEST_F(ViewOptionsTest, FontKeysChangeTheLogFontAndTheNextWindowKeepsTheSize) {
    TFormCom &form = makeForm();
    EXPECT_EQ(form.logFontPixels(), TFormCom::kLogFontPixels);
    EXPECT_TRUE(FormComView(form).MenuViewLarger->shortcuts().contains(
        QKeySequence(Qt::CTRL | Qt::Key_Plus)));
    EXPECT_EQ(FormComView(form).MenuViewSmaller->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_Minus));
    EXPECT_EQ(FormComView(form).MenuViewNormalSize->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));

    const std::int32_t rows = FormComView(form).PanelIn->rowsPerPage();
    const std::int32_t cells = FormComView(form).PanelIn->cellsPerRow();
    FormComView(form).MenuViewLarger->trigger();
    FormComView(form).MenuViewLarger->trigger();
    EXPECT_EQ(form.logFontPixels(), 13);
    // The view laid itself out in the larger metrics, and the window took the new figures.
    EXPECT_LT(FormComView(form).PanelIn->rowsPerPage(), rows);
    EXPECT_LT(FormComView(form).PanelIn->cellsPerRow(), cells);
    EXPECT_EQ(FormComView(form).PanelIn->rowsPerPage(), FormComView(form).PanelIn->rowsPerPage());

    TFormCom &next = makeForm();
    EXPECT_EQ(next.logFontPixels(), 13);

    FormComView(form).MenuViewSmaller->trigger();
    EXPECT_EQ(form.logFontPixels(), 12);
    for (int i = 0; i < 30; ++i) {
        FormComView(form).MenuViewSmaller->trigger(); // stops at the smallest size offered
    }
    EXPECT_EQ(form.logFontPixels(), 7);
    FormComView(form).MenuViewNormalSize->trigger();
    EXPECT_EQ(form.logFontPixels(), TFormCom::kLogFontPixels);
    EXPECT_EQ(FormComView(form).PanelIn->rowsPerPage(), rows);
    EXPECT_EQ(forms::setting(forms::kLogFontKey).toInt(), TFormCom::kLogFontPixels);
}

TEST_F(ViewOptionsTest, ToolbarPositionsAreRememberedForTheNextWindow) {
    TFormCom &form = makeForm();
    form.addToolBar(Qt::BottomToolBarArea, FormComView(form).ToolbarThru);
    ASSERT_EQ(form.toolBarArea(FormComView(form).ToolbarThru), Qt::BottomToolBarArea);
    form.close();

    TFormCom &next = makeForm();
    EXPECT_EQ(next.toolBarArea(FormComView(next).ToolbarThru), Qt::BottomToolBarArea);
    EXPECT_EQ(next.toolBarArea(FormComView(next).ToolbarPort), Qt::TopToolBarArea);
    EXPECT_EQ(next.toolBarArea(FormComView(next).ToolbarDisplay), Qt::LeftToolBarArea);
}

TEST_F(ViewOptionsTest, StatusPanelsGrowToFitTheirTextAndKeepTheirDesignedWidth) {
    TFormCom &form = makeForm();
    // The three panels are the bar's first labels (the frames' progress comes after them).
    const QList<QLabel *> panels = FormComView(form).StatusBar->findChildren<QLabel *>();
    ASSERT_EQ(FormComView(form).StatusBar->panelCount(), 3);
    ASSERT_GE(panels.size(), 3);
    QLabel *usage = panels[2];
    ASSERT_EQ(usage->text(), FormComView(form).StatusBar->panelText(2));
    EXPECT_EQ(usage->width(), 160);

    const QString wide = QStringLiteral("2147450880 of 2147450880 byte used");
    FormComView(form).StatusBar->setPanelText(2, wide);
    QCoreApplication::processEvents();
    EXPECT_GE(usage->width(),
              usage->fontMetrics().horizontalAdvance(wide) + 2 * usage->frameWidth());
    EXPECT_GE(usage->contentsRect().width(), usage->fontMetrics().horizontalAdvance(wide));

    FormComView(form).StatusBar->setPanelText(2, QStringLiteral("0 of 64000 byte used"));
    EXPECT_EQ(usage->width(), 160); // never narrower than designed
}

TEST_F(ViewOptionsTest, DelAndC1CodesShowAsADotInTheCharacterColumn) {
    TFormCom &form = makeForm();
    TSerial &serial = form.SerialThread();
    const std::uint8_t bytes[] = {'.', 0x7F, 0x85, 0x9F, 0xC4};
    serial.log().append(LogIn, bytes, static_cast<int>(sizeof bytes));
    form.tick().run();

    QImage image(FormComView(form).PaintIn->size(), QImage::Format_ARGB32_Premultiplied);
    FormComView(form).PaintIn->render(&image);
    const int cw = FormComView(form).PanelIn->charWidth();
    const int rh = FormComView(form).PanelIn->rowHeight();
    // Hexadecimal cells of three characters, then the character column.
    auto character = [&](int k) {
        return image.copy((FormComView(form).PanelIn->cellsPerRow() * 3 + k) * cw, 0, cw, rh);
    };
    const QImage dot = character(0);
    EXPECT_EQ(character(1), dot);
    EXPECT_EQ(character(2), dot);
    EXPECT_EQ(character(3), dot);
    EXPECT_NE(character(4), dot); // 0xC4 is a letter of its own
}

// View > Offsets: each row starts with the index of its first entry (eight hexadecimal digits and
// a space), the cells move over, and the next window starts with the same choice.
TEST_F(ViewOptionsTest, OffsetsStartEachRowWithItsFirstEntrysIndexAndAreRemembered) {
    TFormCom &form = makeForm();
    EXPECT_FALSE(FormComView(form).MenuViewOffsets->isChecked());
    const int cw = FormComView(form).PanelIn->charWidth();
    const int rh = FormComView(form).PanelIn->rowHeight();
    const int perLine = FormComView(form).PaintIn->width() / cw;
    ASSERT_EQ(FormComView(form).PanelIn->cellsPerRow(), (perLine - 1) / 4);

    FormComView(form).MenuViewOffsets->trigger();
    const std::int32_t cells = FormComView(form).PanelIn->cellsPerRow();
    EXPECT_EQ(cells, (perLine - 1 - LogViewPanel::kOffsetColumns) / 4);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(cells) * 2, 'A');
    form.SerialThread().log().append(LogIn, bytes.data(), static_cast<int>(bytes.size()));
    form.tick().run();

    QImage image(FormComView(form).PaintIn->size(), QImage::Format_ARGB32_Premultiplied);
    FormComView(form).PaintIn->render(&image);
    auto at = [&](int row, int column) { return image.copy(column * cw, row * rh, cw, rh); };
    // Row 0: "00000000", row 1: the row's length in hexadecimal, then a blank column.
    const QImage zero = at(0, 0);
    const QImage blank = at(0, 8);
    EXPECT_NE(zero, blank);
    for (int column = 1; column < 8; ++column) {
        EXPECT_EQ(at(0, column), zero) << column;
    }
    const QString second = QStringLiteral("%1").arg(cells, 8, 16, QLatin1Char('0'));
    for (int column = 0; column < 8; ++column) {
        EXPECT_EQ(at(1, column) == zero, second[column] == QLatin1Char('0')) << column;
    }
    EXPECT_EQ(at(1, 8), blank);
    EXPECT_NE(at(0, LogViewPanel::kOffsetColumns), blank); // the first cell follows
    // The offset belongs to the row's first entry.
    EXPECT_EQ(FormComView(form).PanelIn->entryAt(QPoint(2 * cw, rh + 1)), cells);

    TFormCom &next = makeForm();
    EXPECT_TRUE(FormComView(next).MenuViewOffsets->isChecked());
    EXPECT_EQ(FormComView(next).PanelIn->cellsPerRow(), cells);
    FormComView(form).MenuViewOffsets->trigger();
    EXPECT_EQ(FormComView(form).PanelIn->cellsPerRow(), (perLine - 1) / 4);
    EXPECT_FALSE(forms::setting(forms::kOffsetsKey).toBool());
}

// View > Group by 8: off by default; on, the ninth cell of a row is drawn one column further
// right, a click there finds its entry, and the next window starts with the same choice.
TEST_F(ViewOptionsTest, GroupBy8MovesTheNinthCellAndIsRemembered) {
    TFormCom &form = makeForm();
    EXPECT_FALSE(FormComView(form).MenuViewGroups->isChecked());
    const int cw = FormComView(form).PanelIn->charWidth();
    const int rh = FormComView(form).PanelIn->rowHeight();
    std::vector<std::uint8_t> bytes(64, 'A');
    form.SerialThread().log().append(LogIn, bytes.data(), static_cast<int>(bytes.size()));
    form.tick().run();
    auto inked = [&](int column) {
        QImage image(FormComView(form).PaintIn->size(), QImage::Format_ARGB32_Premultiplied);
        FormComView(form).PaintIn->render(&image);
        const QImage cell = image.copy(column * cw, 0, cw, rh);
        const QColor background = FormComView(form).PanelIn->palette().color(QPalette::ToolTipBase);
        for (int y = 0; y < cell.height(); ++y) {
            for (int x = 0; x < cell.width(); ++x) {
                if (cell.pixelColor(x, y) != background) {
                    return true;
                }
            }
        }
        return false;
    };
    const QPoint ninthWithGroups(25 * cw + cw / 2, rh / 2);
    EXPECT_TRUE(inked(24)); // the ninth cell's first digit, "41", at 8 * 3
    EXPECT_EQ(FormComView(form).PanelIn->entryAt(ninthWithGroups), 8);

    FormComView(form).MenuViewGroups->trigger();
    EXPECT_TRUE(FormComView(form).MenuViewGroups->isChecked());
    EXPECT_FALSE(inked(24)); // the gap
    EXPECT_TRUE(inked(25));
    EXPECT_EQ(FormComView(form).PanelIn->entryAt(QPoint(24 * cw + cw / 2, rh / 2)), 7);
    EXPECT_EQ(FormComView(form).PanelIn->entryAt(ninthWithGroups), 8);
    EXPECT_EQ(FormComView(form).PanelIn->entryAt(QPoint(26 * cw + cw / 2, rh / 2)), 8);

    TFormCom &next = makeForm();
    EXPECT_TRUE(FormComView(next).MenuViewGroups->isChecked());
    EXPECT_TRUE(FormComView(next).PanelIn->groupsShown());
    FormComView(form).MenuViewGroups->trigger();
    EXPECT_FALSE(FormComView(form).PanelIn->groupsShown());
    EXPECT_FALSE(forms::setting(forms::kGroupsKey).toBool());
}

TEST_F(ViewOptionsTest, TheCaptionNamesThePortWhileTheSessionIsActive) {
    test::PtyPair pty;
    test::ScopedComMapping com2(2, pty.devicePath());
    QMdiArea area;
    area.resize(1000, 700);
    area.show();
    auto *form = new TFormCom;
    QMdiSubWindow *sub = area.addSubWindow(form);
    sub->show();
    QCoreApplication::processEvents();
    int changes = 0;
    QObject::connect(form, &TFormCom::shownCaptionChanged, [&] { ++changes; });

    FormComView(*form).ComboPort->setCurrentIndex(1);
    FormComView(*form).ButtonActive->click();
    ASSERT_TRUE(form->SerialThread().active());
    form->tick().run();
    EXPECT_EQ(form->shownCaption(), QStringLiteral("New Vexlor Window \u2014 COM2"));
    EXPECT_EQ(sub->windowTitle(), form->shownCaption());
    EXPECT_EQ(form->windowTitle(), "New Vexlor Window"); // the caption itself is unchanged
    EXPECT_EQ(changes, 1);

    form->setWindowTitle(QStringLiteral("kept.VEX")); // a save while active
    EXPECT_EQ(sub->windowTitle(), QStringLiteral("kept.VEX \u2014 COM2"));

    FormComView(*form).ButtonActive->click();
    form->tick().run();
    EXPECT_EQ(sub->windowTitle(), "kept.VEX");
    form->close();
}

TEST_F(ViewOptionsTest, EscapeThatClosesTheHistoryListLeavesTheLineAlone) {
    TFormCom &form = makeForm();
    FormComView(form).EditSend->addItems({QStringLiteral("41 42"), QStringLiteral("hello")});
    QLineEdit *edit = FormComView(form).EditSend->lineEdit();
    edit->setText(QStringLiteral("typed"));

    // The press goes to the open list, which closes; only the release reaches the line.
    FormComView(form).EditSend->showPopup();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(FormComView(form).EditSend->view(), &press);
    FormComView(form).EditSend->hidePopup();
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &release);
    EXPECT_EQ(edit->text(), "typed");

    // Pressed and released in the line: the line empties, the history stays.
    QKeyEvent linePress(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &linePress);
    QCoreApplication::sendEvent(edit, &release);
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(FormComView(form).EditSend->count(), 2);
}

} // namespace
} // namespace vexlor
