// View > Frames in the monitor window: the rules it offers and the one typed in, the rows a
// framed log shows (time, gap, direction, length; continuation rows), a gap rule on a log
// without times, and Find over framed rows.

#include "monitor/form_com.h"
#include "monitor/form_com_view.h"

#include "capture/capture_log.h"
#include "capture/serial.h"
#include "components/real_scroll_bar.h"
#include "convert/time_text.h"
#include "framing/frame_rows.h"
#include "monitor/find_bar.h"
#include "monitor/framed_log.h"
#include "monitor/log_view.h"
#include "support/scripted_dialogs_qt.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlor {
namespace {

using test::DialogCall;

class FramesViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        form_ = std::make_unique<TFormCom>();
        form_->resize(900, 600);
        form_->show();
        QCoreApplication::processEvents();
        cw_ = FormComView(*form_).PanelIn->charWidth();
        rh_ = FormComView(*form_).PanelIn->rowHeight();
    }
    void TearDown() override {
        if (!form_->isClosed()) {
            form_->markCloseAnswered();
            form_->close();
        }
        form_.reset();
    }

    // Appends to a log whose loop was never active (each append gets its time), then ticks.
    void append(std::uint8_t tag, const std::string &bytes) {
        TSerial &serial = form_->SerialThread();
        ASSERT_FALSE(serial.active());
        const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.data());
        ASSERT_EQ(serial.log().append(tag, data, static_cast<int>(bytes.size())),
                  static_cast<int>(bytes.size()));
        form_->tick().run();
    }
    // Writes entries without times, as a log loaded from a file without them.
    void appendUntimed(const std::string &bytes) {
        CaptureLog &log = form_->SerialThread().log();
        std::int32_t len = log.length();
        for (const char c : bytes) {
            log.data()[len] = LogIn;
            log.data()[len + 1] = static_cast<std::uint8_t>(c);
            len += 2;
        }
        log.setLength(len);
        form_->tick().run();
    }
    // Waits until the frames are found, the view has taken them into its range (the worker
    // tells it through the event loop, after it has taken the log) and a paint has shown them.
    void settle() {
        const std::int64_t entries = form_->SerialThread().log().length() / 2;
        ASSERT_TRUE(test::processEventsUntil([&] {
            return form_->framedLog().caughtUp() &&
                   FormComView(*form_).ScrollIn->Max() ==
                       static_cast<double>(form_->framedLog().rowCount(entries));
        }));
        FormComView(*form_).PaintIn->repaint();
    }
    std::string prefix(int row) const { return FormComView(*form_).PanelIn->rowPrefix(row); }
    QPoint cell(int k, int r) const {
        return QPoint((FormComView(*form_).PanelIn->prefixColumns() + 3 * k) * cw_ + cw_ / 2,
                      r * rh_ + rh_ / 2);
    }

    test::ScriptedDialogs dialogs_;
    std::unique_ptr<TFormCom> form_;
    int cw_ = 1;
    int rh_ = 1;
};

TEST_F(FramesViewTest, EachFrameStartsARowWithItsTimeGapDirectionAndLength) {
    TFormCom &form = *form_;
    append(LogOut, "read\n");
    append(LogIn, std::string(20, 'a') + "\n"); // 21 bytes: a continuation row
    append(LogIn, "tail");                      // no line end yet: in the making
    const int chunkCells = FormComView(form).PanelIn->cellsPerRow();
    FormComView(form).MenuViewFrames->menuAction()->trigger(); // opening the menu changes nothing
    FormComView(form).MenuViewFramesLine->trigger();
    settle();
    EXPECT_TRUE(FormComView(form).MenuViewFramesLine->isChecked());
    EXPECT_FALSE(FormComView(form).MenuViewFramesChunk->isChecked());
    EXPECT_EQ(form.viewFraming().rule, *parseFrameRule("delim=0A").rule);
    EXPECT_EQ(FormComView(form).PanelIn->cellsPerRow(), kFrameCellsPerRow);

    const StampView stamps = form.SerialThread().stamps();
    std::string time;
    elapsedText(*stamps.microsOf(0), time);
    const std::string blankTime(static_cast<std::size_t>(kElapsedColumns), ' ');
    const std::string blankGap(10, ' ');
    // The first frame has no gap before it.
    EXPECT_EQ(prefix(0), time + ' ' + blankGap + " >>>      5");
    // The second one's gap is the quiet time since the first: milliseconds, three decimals.
    const std::string second = prefix(1);
    ASSERT_EQ(second.size(), prefix(0).size());
    EXPECT_EQ(second.substr(time.size() + 1 + 10), " <<<     21");
    const std::string gap = second.substr(time.size() + 1, 10);
    EXPECT_NE(gap.find('.'), std::string::npos) << gap;
    EXPECT_EQ(gap.size() - gap.find('.'), 4u) << gap;
    EXPECT_EQ(prefix(2), blankTime + ' ' + blankGap + "        +16");
    // A window that does not capture has its whole log: its last frame is complete.
    EXPECT_EQ(prefix(3).substr(prefix(3).size() - 11), " <<<      4");
    EXPECT_EQ(prefix(4), "");

    // The cells follow the columns: the first entry of each row is under its first cell.
    const struct {
        int row;
        int cell;
        std::int64_t entry;
    } cells[] = {{0, 0, 0}, {0, 4, 4}, {1, 0, 5}, {1, 15, 20}, {2, 0, 21}, {3, 3, 29}};
    for (const auto &c : cells) {
        EXPECT_EQ(FormComView(form).PanelIn->entryAt(cell(c.cell, c.row)), c.entry)
            << c.row << "," << c.cell;
    }
    EXPECT_EQ(FormComView(form).PanelIn->entryAt(cell(5, 0)), std::nullopt); // past the frame's end
    EXPECT_TRUE(
        FormComView(form).PanelIn->toolTipAt(cell(0, 1)).startsWith(QStringLiteral("Entry 5,")));
    // The tooltip's last line is the frame's: on its continuation row too, and for the first
    // frame without a gap before it.
    const QStringList tip = FormComView(form).PanelIn->toolTipAt(cell(3, 2)).split('\n');
    const std::string started = "started " + elapsedTextMicros(*stamps.microsOf(5));
    EXPECT_EQ(tip.front(), QStringLiteral("Entry 24, received"));
    EXPECT_TRUE(tip.back().startsWith(
        QString::fromStdString("Frame 1, received, 21 bytes, " + started + ", gap before it ")))
        << tip.back().toStdString();
    EXPECT_TRUE(FormComView(form)
                    .PanelIn->toolTipAt(cell(1, 0))
                    .endsWith(QString::fromStdString("\nFrame 0, transmitted, 5 bytes, started " +
                                                     elapsedTextMicros(*stamps.microsOf(0)))));

    // The log grows after all: the last frame takes its line end, and what follows waits for
    // its own.
    append(LogIn, "\nmore");
    settle();
    EXPECT_EQ(prefix(3).substr(prefix(3).size() - 11), " <<<      5");
    EXPECT_EQ(prefix(4).substr(prefix(4).size() - 11), " <<<    ..."); // in the making
    const QString open = FormComView(form).PanelIn->toolTipAt(cell(0, 4));
    EXPECT_TRUE(open.endsWith(
        QString::fromStdString("\nFrame 3 (still open), received, 4 bytes so far, started " +
                               elapsedTextMicros(*form.SerialThread().stamps().microsOf(31)))))
        << open.toStdString();
    EXPECT_EQ(FormComView(form).PanelIn->entryAt(cell(0, 4)), 31);

    // Back to chunk: the rows as captured, the width's cells, no frame columns.
    FormComView(form).MenuViewFramesChunk->trigger();
    EXPECT_EQ(form.viewFraming().rule.kind, FrameRuleKind::Chunk);
    EXPECT_EQ(FormComView(form).PanelIn->cellsPerRow(), chunkCells);
    EXPECT_EQ(FormComView(form).PanelIn->prefixColumns(), 0);
    EXPECT_EQ(FormComView(form).PanelIn->entryAt(QPoint(cw_ / 2, rh_ + rh_ / 2)), chunkCells);

    // Each window keeps its own rule.
    FormComView(form).MenuViewFramesModbus->trigger();
    TFormCom other;
    EXPECT_EQ(other.viewFraming().rule.kind, FrameRuleKind::Chunk);
    EXPECT_TRUE(form.viewFraming().rule.modbus);
    other.markCloseAnswered();
    other.close();
}

TEST_F(FramesViewTest, OtherRuleTakesARuleAsTheCommandLineWritesItAndRefusesBadOnes) {
    TFormCom &form = *form_;
    dialogs_.answerText(QStringLiteral("length=4"));
    FormComView(form).MenuViewFramesOther->trigger();
    EXPECT_EQ(form.viewFraming().rule, *parseFrameRule("length=4").rule);
    EXPECT_TRUE(FormComView(form).MenuViewFramesOther->isChecked());
    EXPECT_TRUE(FormComView(form).MenuViewFramesOther->text().contains(QStringLiteral("length=4")));

    const struct {
        const char *typed; // nullptr: cancelled
        bool error;
    } cases[] = {{"gap=-1", true},
                 {"delim=", true},
                 {"length=0", true},
                 {"nonsense", true},
                 {nullptr, false}};
    for (const auto &c : cases) {
        dialogs_.calls.clear();
        if (c.typed != nullptr) {
            dialogs_.answerText(QString::fromUtf8(c.typed));
        }
        FormComView(form).MenuViewFramesOther->trigger();
        const auto errors = dialogs_.callsOf(DialogCall::Error);
        ASSERT_EQ(errors.size(), c.error ? 1u : 0u) << (c.typed ? c.typed : "cancel");
        if (c.error) {
            EXPECT_TRUE(errors[0].text.contains(QString::fromUtf8(kFrameRuleForms)))
                << errors[0].text.toStdString();
        }
        // The rule and its check stay as they were.
        EXPECT_EQ(form.viewFraming().rule, *parseFrameRule("length=4").rule);
        EXPECT_TRUE(FormComView(form).MenuViewFramesOther->isChecked());
        EXPECT_FALSE(FormComView(form).MenuViewFramesChunk->isChecked());
    }
}

TEST_F(FramesViewTest, AGapRuleOnALogWithoutTimesFallsBackToChunkWithANotice) {
    TFormCom &form = *form_;
    appendUntimed("no times here");
    for (QAction *item :
         {FormComView(form).MenuViewFramesGap, FormComView(form).MenuViewFramesModbus}) {
        dialogs_.calls.clear();
        item->trigger();
        const auto notices = dialogs_.callsOf(DialogCall::Notice);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_TRUE(notices[0].text.contains(QStringLiteral("need the times")));
        EXPECT_EQ(form.viewFraming().rule.kind, FrameRuleKind::Chunk);
        EXPECT_TRUE(FormComView(form).MenuViewFramesChunk->isChecked());
        EXPECT_FALSE(item->isChecked());
    }
    // Rules by bytes need no times.
    dialogs_.calls.clear();
    FormComView(form).MenuViewFramesLength->trigger();
    EXPECT_TRUE(dialogs_.callsOf(DialogCall::Notice).empty());
    EXPECT_EQ(form.viewFraming().rule.kind, FrameRuleKind::Length);
}

// Group by 8 in rows by frame: the frame's columns stay, its ninth cell moves one column right
// and the pointer still finds the entry drawn there, on first and continuation rows alike.
TEST_F(FramesViewTest, GroupsInRowsByFrameKeepEachCellUnderThePointer) {
    TFormCom &form = *form_;
    append(LogIn, std::string(20, 'a') + "\n"); // 21 bytes: a continuation row
    FormComView(form).MenuViewFramesLine->trigger();
    FormComView(form).MenuViewGroups->trigger();
    settle();
    ASSERT_EQ(FormComView(form).PanelIn->cellsPerRow(), kFrameCellsPerRow);
    const int prefix = FormComView(form).PanelIn->prefixColumns();
    auto at = [&](int column, int row) {
        return FormComView(form).PanelIn->entryAt(
            QPoint((prefix + column) * cw_ + cw_ / 2, row * rh_ + rh_ / 2));
    };
    EXPECT_EQ(at(21, 0), 7);            // the eighth cell
    EXPECT_EQ(at(24, 0), 7);            // the gap after it
    EXPECT_EQ(at(25, 0), 8);            // the ninth cell, where the tenth started without groups
    EXPECT_EQ(at(46, 0), 15);           // the last cell
    EXPECT_EQ(at(25, 1), std::nullopt); // past the frame's 21 bytes
    EXPECT_EQ(at(3, 1), 17);
    EXPECT_EQ(at(16 * 3 + 1, 1), 16); // the character column starts after the gap
}

// A log that does not grow (a loaded file, a window that is not capturing) has its frames found
// by the worker while the window goes on: the status bar says how far it has come, and the
// notice goes once all are found.
TEST_F(FramesViewTest, FramesOfAStandingLogShowTheirProgressUntilAllAreFound) {
    TFormCom &form = *form_;
    QLabel *progress = FormComView(form).LabelFramesProgress;
    EXPECT_TRUE(progress->isHidden());
    // Three of the worker's slices: it reports between them.
    std::vector<std::uint8_t> bytes(1 << 20, 0x55);
    for (std::int64_t filled = 0; filled < 3 * std::int64_t{FramedLog::kSliceEntries};
         filled += std::ssize(bytes)) {
        ASSERT_EQ(
            form.SerialThread().log().append(LogIn, bytes.data(), static_cast<int>(bytes.size())),
            static_cast<int>(bytes.size()));
    }
    form.tick().run();
    FormComView(form).MenuViewFramesLength->trigger();
    ASSERT_FALSE(progress->isHidden());
    const QRegularExpression shape(QStringLiteral("^Finding frames\u2026 (\\d+) %$"));
    std::vector<int> percents;
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            if (progress->isHidden()) {
                return true;
            }
            const QRegularExpressionMatch match = shape.match(progress->text());
            EXPECT_TRUE(match.hasMatch()) << progress->text().toStdString();
            percents.push_back(match.captured(1).toInt());
            return false;
        },
        120000)); // generous: a sanitizer build on a busy machine
    EXPECT_TRUE(form.framedLog().caughtUp());
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_LT(percents.back(), 100);
    settle();
    form.setFollow(false);
    FormComView(form).ScrollIn->setPosition(0);
    EXPECT_EQ(FormComView(form).PanelIn->entryAt(cell(0, 1)), 8); // a row per 8-byte frame

    // Back to chunk: nothing to find.
    FormComView(form).MenuViewFramesChunk->trigger();
    EXPECT_TRUE(progress->isHidden());
}

TEST_F(FramesViewTest, FindShowsTheMatchInItsFramesRow) {
    TFormCom &form = *form_;
    FormComView(form).MenuViewFramesLength->trigger(); // 8 bytes a frame: a row each
    std::string bytes;
    for (int i = 0; i < 400; ++i) {
        bytes += "\x01\x02\x03\x04\x05\x06\x07\x08";
    }
    bytes[1203] = '\xAA'; // frame 150, its bytes 3 and 4
    bytes[1204] = '\xBB';
    append(LogIn, bytes);
    settle();
    ASSERT_GT(FormComView(form).ScrollIn->Max(), 300);
    FormComView(form).MenuViewFind->trigger();
    FormComView(form).BarFind->EditFind->setText(QStringLiteral("AA BB"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(FormComView(form).BarFind->EditFind, &enter);
    ASSERT_TRUE(test::processEventsUntil([&] { return !form.findBusy(); }));
    ASSERT_EQ(form.matchShown(), 1203);
    EXPECT_FALSE(form.follow());
    // Row 150 is in view, and its fourth cell is the match's first byte.
    const auto top = static_cast<int>(FormComView(form).ScrollIn->Position());
    ASSERT_LE(top, 150);
    ASSERT_GT(top + FormComView(form).PanelIn->rowsPerPage(), 150);
    EXPECT_EQ(FormComView(form).PanelIn->entryAt(cell(3, 150 - top)), 1203);
    EXPECT_EQ(FormComView(form).PanelIn->entryAt(cell(0, 150 - top)), 1200);
}

} // namespace
} // namespace vexlor
