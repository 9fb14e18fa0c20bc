// Times in the log view: the entry under the mouse, its tooltip, and the window's Show Time and
// Relative Time, which move the cells and are remembered for the next window.

#include "monitor/form_com.h"
#include "monitor/form_com_view.h"

#include "capture/capture_log.h"
#include "capture/capture_stamps.h"
#include "capture/serial.h"
#include "components/real_scroll_bar.h"
#include "convert/time_text.h"
#include "forms/settings_store.h"
#include "monitor/log_view.h"
#include "monitor/log_view_rows.h"
#include "support/monitor_windows_qt.h"
#include "support/scripted_dialogs_qt.h"

#include <QAction>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QImage>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vexlor {
namespace {

constexpr std::int64_t kOrigin = 1797413405123456; // 2026-12-16 09:30:05.123456 UTC

class TimeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        view = std::make_unique<LogViewPanel>();
        view->setLogSource([this] {
            return LogView{bytes.data(), static_cast<std::int32_t>(bytes.size())};
        });
        view->setStampSource([this] { return stamps.view(); });
        view->utcOffsetAt = [](std::int64_t) { return std::int64_t{3600}; };
        view->show();
        cw = view->charWidth();
        rh = view->rowHeight();
        stamps.setOrigin(kOrigin);
    }
    void add(std::uint8_t tag, int count) {
        for (int i = 0; i < count; ++i) {
            bytes.push_back(tag);
            bytes.push_back(static_cast<std::uint8_t>('0' + i % 10));
        }
        view->followLog(static_cast<std::int32_t>(bytes.size()));
    }
    // The middle of character column k of row r.
    QPoint at(int k, int r) const { return QPoint(k * cw + cw / 2, r * rh + rh / 2); }

    std::vector<std::uint8_t> bytes;
    CaptureStamps stamps{1024, 16};
    std::unique_ptr<LogViewPanel> view;
    int cw = 1;
    int rh = 1;
};

TEST_F(TimeViewTest, EntryUnderTheMouseIsThatOfTheCellItsSpaceItsCharacterOrItsRowsTime) {
    view->setTimeColumn(TimeColumn::Absolute);
    const int t = view->timeColumns();
    ASSERT_EQ(t, kClockColumns + 1);
    const QSize box = view->paintIn()->size();
    // Room for 4 hex cells with characters after the time: 4 * 4 + 1 characters.
    view->resize(view->size() + QSize(cw * (t + 17), rh * 3) - box);
    ASSERT_EQ(view->cellsPerRow(), 4);
    add(LogIn, 6); // row 0: entries 0 to 3; row 1: entries 4 and 5
    view->scrollIn()->setPosition(0);
    const struct {
        int column; // counted from the first cell
        int row;
        std::optional<std::int64_t> entry;
    } cases[] = {
        {0, 0, 0},  {1, 0, 0},   {2, 0, 0},  // a cell and the space after it
        {3, 0, 1},  {11, 0, 3},  {12, 0, 0}, // the character column
        {15, 0, 3}, {16, 0, {}},             // the free character at the end
        {-t, 1, 4}, {-1, 1, 4},              // the row's time
        {3, 1, 5},  {6, 1, {}},              // past the last entry
        {13, 1, 5}, {14, 1, {}},             // ditto, in the character column
        {0, 2, {}},                          // the rows below the log
    };
    for (const auto &c : cases) {
        EXPECT_EQ(view->entryAt(at(t + c.column, c.row)), c.entry) << c.column << "," << c.row;
    }
    // The strip below the last whole row shows no entry.
    EXPECT_EQ(view->entryAt(QPoint(cw, view->rowsPerPage() * rh + 1)), std::nullopt);
}

TEST_F(TimeViewTest, TooltipTellsIndexDirectionTimeAndGap) {
    add(LogIn, 3);
    add(LogOut, 3);
    view->scrollIn()->setPosition(0);
    // Without times: index and direction only.
    EXPECT_EQ(view->toolTipAt(at(0, 0)).toStdString(), "Entry 0, received");
    EXPECT_EQ(view->toolTipAt(at(9, 0)).toStdString(), "Entry 3, transmitted");

    stamps.noteAppend(1, 2000000);
    stamps.noteAppend(3, 2001250);
    const struct {
        int column;
        const char *tip;
    } cases[] = {
        {0, "Entry 0, received"}, // before the first stamp: no time
        {3, "Entry 1, received\n2026-12-16 10:30:07.123456 (+0:00:02.000000)"}, // no gap known
        {6, "Entry 2, received\n2026-12-16 10:30:07.123456 (+0:00:02.000000)\n"
            "Gap before it: 0 \u00B5s"},
        {9, "Entry 3, transmitted\n2026-12-16 10:30:07.124706 (+0:00:02.001250)\n"
            "Gap before it: 1.250 ms"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(view->toolTipAt(at(c.column, 0)).toStdString(), c.tip) << c.column;
    }
    EXPECT_TRUE(view->toolTipAt(at(0, 5)).isEmpty());

    // The paint box shows it on the tooltip event.
    QWidget *box = view->paintIn();
    QHelpEvent help(QEvent::ToolTip, at(9, 0), box->mapToGlobal(at(9, 0)));
    QCoreApplication::sendEvent(box, &help);
    EXPECT_EQ(QToolTip::text().toStdString(), cases[3].tip);
    QToolTip::hideText();
}

// Whole windows, closed at the end without asking about their capture.
class TimeColumnFormTest : public test::MonitorWindowsTest {};

TEST_F(TimeColumnFormTest, ShowTimeAndRelativeTimeMoveTheCellsAndAreRemembered) {
    TFormCom &form = makeForm();
    EXPECT_FALSE(FormComView(form).MenuViewShowTime->isChecked());
    EXPECT_FALSE(
        FormComView(form).MenuViewRelativeTime->isEnabled()); // matters only with the column shown
    const int perLine = FormComView(form).PaintIn->width() / FormComView(form).PanelIn->charWidth();
    ASSERT_EQ(FormComView(form).PanelIn->cellsPerRow(), (perLine - 1) / 4);

    const struct {
        QAction *item;
        TimeColumn column;
        int columns; // the time and its space
    } steps[] = {
        {FormComView(form).MenuViewShowTime, TimeColumn::Absolute, kClockColumns + 1},
        {FormComView(form).MenuViewRelativeTime, TimeColumn::Relative, kElapsedColumns + 1},
        {FormComView(form).MenuViewShowTime, TimeColumn::Off, 0},
        {FormComView(form).MenuViewShowTime, TimeColumn::Relative, kElapsedColumns + 1},
    };
    for (const auto &step : steps) {
        step.item->trigger();
        SCOPED_TRACE(static_cast<int>(step.column));
        EXPECT_EQ(FormComView(form).PanelIn->timeColumn(), step.column);
        EXPECT_EQ(FormComView(form).PanelIn->cellsPerRow(), (perLine - 1 - step.columns) / 4);
        EXPECT_EQ(FormComView(form).MenuViewRelativeTime->isEnabled(),
                  step.column != TimeColumn::Off);

        TFormCom &next = makeForm(); // a window opened now starts with the same choice
        EXPECT_EQ(FormComView(next).PanelIn->timeColumn(), step.column);
        EXPECT_EQ(FormComView(next).MenuViewShowTime->isChecked(), step.column != TimeColumn::Off);
        EXPECT_EQ(FormComView(next).PanelIn->cellsPerRow(),
                  FormComView(form).PanelIn->cellsPerRow());
    }
    EXPECT_TRUE(forms::setting(forms::kShowTimeKey).toBool());
    EXPECT_TRUE(forms::setting(forms::kRelativeTimeKey).toBool());
}

TEST_F(TimeColumnFormTest, CapturedEntriesShowTheirTimeInTheColumnAndTheTooltip) {
    TFormCom &form = makeForm();
    FormComView(form).MenuViewShowTime->trigger();
    const std::uint8_t bytes[] = {'O', 'K'};
    ASSERT_EQ(form.SerialThread().log().append(LogIn, bytes, 2), 2);
    form.tick().run();
    ASSERT_TRUE(form.SerialThread().log().stamps().microsOf(0).has_value());

    const int cw = FormComView(form).PanelIn->charWidth();
    const int rh = FormComView(form).PanelIn->rowHeight();
    QImage image(FormComView(form).PaintIn->size(), QImage::Format_ARGB32_Premultiplied);
    FormComView(form).PaintIn->render(&image);
    const QColor bg = FormComView(form).PanelIn->palette().color(QPalette::ToolTipBase);
    auto inked = [&](int firstColumn, int columns, int row) {
        for (int y = row * rh; y < (row + 1) * rh; ++y) {
            for (int x = firstColumn * cw; x < (firstColumn + columns) * cw; ++x) {
                if (image.pixelColor(x, y) != bg) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(inked(0, kClockColumns, 0));     // row 0's time
    EXPECT_FALSE(inked(kClockColumns, 1, 0));    // its separator
    EXPECT_TRUE(inked(kClockColumns + 1, 2, 0)); // the first cell, moved right
    EXPECT_FALSE(inked(0, kClockColumns, 1));    // no row 1, no time

    const QString tip =
        FormComView(form).PanelIn->toolTipAt(QPoint((kClockColumns + 4) * cw, rh / 2));
    EXPECT_TRUE(tip.startsWith(QStringLiteral("Entry 1, received\n"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("Gap before it: 0 \u00B5s"))) << tip.toStdString();
}

} // namespace
} // namespace vexlor
