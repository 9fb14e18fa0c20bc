// The window's side of line events, over scripted ports that report what a pty cannot: the
// line-state strips, marker rows and marks in the log, their tooltips, Find by line event, and
// the line controls reaching the port (and refused, with the reason, on a real pty).

#include "monitor/form_com.h"
#include "monitor/form_com_view.h"

#include "capture/serial.h"
#include "components/real_scroll_bar.h"
#include "forms/combo_box.h"
#include "forms/toolbar_button.h"
#include "monitor/cell_columns.h"
#include "monitor/find_bar.h"
#include "monitor/framed_log.h"
#include "monitor/line_strip.h"
#include "monitor/log_view.h"
#include "support/fake_serial_port.h"
#include "support/pty_pair.h"
#include "support/scripted_dialogs_qt.h"

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vexlor {
namespace {

using test::DialogCall;
using test::FakePort;
using test::FakePortBank;
using test::ScriptedDialogs;

constexpr int kWaitMs = 20000;
constexpr int kThruCom2 = 2;

class LineEventsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        port = bank.add(1);
        thru = bank.add(2);
        form = std::make_unique<TFormCom>(nullptr, bank.opener());
        form->resize(900, 600);
        form->show();
        // The rows' layout follows the window's final size: the tests count cells per row.
        ASSERT_TRUE(test::processEventsUntil(
            [&] { return form->size() == QSize(900, 600) && view().paintIn()->width() > 400; },
            kWaitMs));
        form->setFollow(false);
        FormComView(*form).ComboThru->setCurrentIndex(kThruCom2);
        FormComView(*form).ButtonActive->click();
        ASSERT_TRUE(form->SerialThread().active());
        // The open's levels of both ports.
        ASSERT_TRUE(lineEventsReach(2, 2));
    }
    void TearDown() override {
        if (form && !form->isClosed()) {
            form->close();
        }
        form.reset();
    }

    // The window's tick has shown at least that many events of each port.
    bool lineEventsReach(std::int32_t monitored, std::int32_t thruCount) {
        return test::processEventsUntil(
            [&] {
                const StampView view = form->SerialThread().stamps();
                form->tick().run();
                return view.lineEventCount(PortRole::Monitored) >= monitored &&
                       view.lineEventCount(PortRole::Thru) >= thruCount;
            },
            kWaitMs);
    }
    bool entriesReach(std::int32_t entries) {
        return test::processEventsUntil(
            [&] {
                form->tick().run();
                return FormComView(*form).PanelIn->lastLen() >= 2 * entries;
            },
            kWaitMs);
    }
    LogViewPanel &view() const { return *FormComView(*form).PanelIn; }
    // The centre of entry `position`'s cell in page row r (with Group by 8 where it is on).
    QPoint cellAt(int r, int position) const {
        const CellColumns columns(view().cellFormat(), view().cellsPerRow(), true,
                                  view().groupsShown());
        return {static_cast<int>(view().prefixColumns() + columns.cellStart(position)) *
                        view().charWidth() +
                    2,
                r * view().rowHeight() + view().rowHeight() / 2};
    }

    FakePortBank bank;
    std::shared_ptr<FakePort> port;
    std::shared_ptr<FakePort> thru;
    ScriptedDialogs dialogs;
    std::unique_ptr<TFormCom> form;
};

TEST_F(LineEventsWindowTest, TheStripsFollowEachPortsLine) {
    port->queueLine(
        {'a', 'b'},
        {{LineEventKind::CtsOn, -1}, {LineEventKind::DcdOn, -1}, {LineEventKind::Parity, 1}});
    port->queueLine({}, {{LineEventKind::CtsOff, -1}, {LineEventKind::Overrun, -1}});
    thru->queueLine({0}, {{LineEventKind::Break, 0}, {LineEventKind::RiOn, -1}});
    ASSERT_TRUE(lineEventsReach(7, 4));

    const LineState &mine = FormComView(*form).StripPort->state();
    EXPECT_EQ(mine.levelOf(LineSignal::Cts), std::optional<bool>(false)); // on, then off
    EXPECT_EQ(mine.levelOf(LineSignal::Dcd), std::optional<bool>(true));
    EXPECT_EQ(mine.levelOf(LineSignal::Dsr), std::nullopt);               // never said
    EXPECT_EQ(mine.levelOf(LineSignal::Dtr), std::optional<bool>(false)); // as opened
    EXPECT_EQ(mine.parity, 1u);
    EXPECT_EQ(mine.overrun, 1u);
    EXPECT_EQ(FormComView(*form).StripPort->countsText(), QStringLiteral("Brk 0  Err 2"));

    const LineState &theirs = FormComView(*form).StripThru->state();
    EXPECT_EQ(theirs.levelOf(LineSignal::Ri), std::optional<bool>(true));
    EXPECT_EQ(theirs.levelOf(LineSignal::Cts), std::nullopt);
    EXPECT_EQ(theirs.breaks, 1u);
    EXPECT_EQ(FormComView(*form).StripThru->countsText(), QStringLiteral("Brk 1  Err 0"));
    EXPECT_TRUE(FormComView(*form).StripThru->toolTip().contains(QStringLiteral("RI on")));
}

TEST_F(LineEventsWindowTest, MarkerRowsStandBeforeTheRowOfTheirEntryAndGoWhenTurnedOff) {
    const int cpr = view().cellsPerRow();
    ASSERT_GE(cpr, 4);
    // Two rows of bytes, then CTS off, then a row whose sixth byte came with a parity error.
    port->queueLine(std::vector<std::uint8_t>(static_cast<std::size_t>(2 * cpr), 'x'), {});
    port->queueLine(std::vector<std::uint8_t>(static_cast<std::size_t>(cpr), 'y'),
                    {{LineEventKind::CtsOff, -1}, {LineEventKind::Parity, 3}});
    ASSERT_TRUE(lineEventsReach(4, 2));
    ASSERT_TRUE(entriesReach(3 * cpr));

    EXPECT_FALSE(FormComView(*form).MenuViewLineEvents->isChecked()); // off by default
    FormComView(*form).MenuViewLineEvents->trigger();
    ASSERT_TRUE(view().lineEventsShown());
    FormComView(*form).PaintIn->repaint();
    ASSERT_EQ(view().cellsPerRow(), cpr); // the rows the bytes were counted for
    // The open's four levels, then rows 0 and 1, the two events of row 2, and row 2.
    const std::vector<std::string> expected = {"\u2014 DTR off \u2014",
                                               "\u2014 RTS off \u2014",
                                               "\u2014 thru: DTR off \u2014",
                                               "\u2014 thru: RTS off \u2014",
                                               "",
                                               "",
                                               "\u2014 CTS off \u2014",
                                               "\u2014 parity error \u2014",
                                               ""};
    // The marker rows are laid out by the window's refresh: wait for its tick to have run.
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            form->tick().run();
            return view().markerText(0) == expected[0];
        },
        kWaitMs));
    FormComView(*form).PaintIn->repaint();
    for (std::size_t r = 0; r < expected.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(view().markerText(static_cast<int>(r)), expected[r]);
    }
    // The rows of entries below the marker rows are drawn, not left blank.
    const QImage page = FormComView(*form).PaintIn->grab().toImage();
    const auto inked = [&](int r) {
        const QColor background = page.pixelColor(page.width() - 1, page.height() - 1);
        for (int y = r * view().rowHeight(); y < (r + 1) * view().rowHeight(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                if (page.pixelColor(x, y) != background) {
                    return true;
                }
            }
        }
        return false;
    };
    for (int r : {4, 5, 6, 8}) {
        EXPECT_TRUE(inked(r)) << "row " << r;
    }
    EXPECT_FALSE(inked(12)); // past the end
    // The rows of entries still name their entries; a marker row names none.
    EXPECT_EQ(view().entryAt(cellAt(4, 0)), std::optional<std::int64_t>(0));
    EXPECT_EQ(view().entryAt(cellAt(8, 3)), std::optional<std::int64_t>(2 * cpr + 3));
    EXPECT_EQ(view().entryAt(cellAt(6, 0)), std::nullopt);
    // Tooltips name the events: the marker row's and the damaged byte's.
    EXPECT_TRUE(view().toolTipAt(cellAt(6, 0)).contains(QStringLiteral("CTS off")));
    EXPECT_TRUE(view().toolTipAt(cellAt(8, 3)).contains(QStringLiteral("parity error")));
    EXPECT_FALSE(view().toolTipAt(cellAt(8, 2)).contains(QStringLiteral("Line event")));
    // The scroll range counts the marker rows.
    EXPECT_EQ(FormComView(*form).ScrollIn->Max(), 3.0 + 6.0);

    FormComView(*form).MenuViewLineEvents->trigger();
    EXPECT_FALSE(view().lineEventsShown());
    FormComView(*form).PaintIn->repaint();
    for (int r = 0; r < 9; ++r) {
        EXPECT_EQ(view().markerText(r), "");
    }
    EXPECT_EQ(view().entryAt(cellAt(2, 3)), std::optional<std::int64_t>(2 * cpr + 3));
    // The damaged byte's tooltip names it whether or not marker rows are shown.
    EXPECT_TRUE(view().toolTipAt(cellAt(2, 3)).contains(QStringLiteral("parity error")));
}

TEST_F(LineEventsWindowTest, MarkerRowsStandBetweenRowsByFrameToo) {
    port->queueLine({'a', 'b', '\n'}, {});
    port->queueLine({'c', 'd', '\n'}, {{LineEventKind::CtsOff, -1}});
    ASSERT_TRUE(lineEventsReach(3, 2));
    ASSERT_TRUE(entriesReach(6));
    form->setLineEventsShown(true);
    FormComView(*form).MenuViewFramesLine->trigger(); // delim=0A
    // The frames are found off the window's thread; the range then counts them and the markers.
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            form->tick().run();
            return form->framedLog().caughtUp() &&
                   FormComView(*form).ScrollIn->Max() ==
                       static_cast<double>(form->framedLog().rowCount(6) + 5);
        },
        kWaitMs));
    FormComView(*form).PaintIn->repaint();
    const std::vector<std::string> markers = {"\u2014 DTR off \u2014",
                                              "\u2014 RTS off \u2014",
                                              "\u2014 thru: DTR off \u2014",
                                              "\u2014 thru: RTS off \u2014",
                                              "",
                                              "\u2014 CTS off \u2014",
                                              ""};
    for (std::size_t r = 0; r < markers.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(view().markerText(static_cast<int>(r)), markers[r]);
    }
    // Each frame's row keeps its columns: three bytes received.
    for (int r : {4, 6}) {
        const std::string prefix = view().rowPrefix(r);
        ASSERT_GE(prefix.size(), 11u) << r;
        EXPECT_EQ(prefix.substr(prefix.size() - 11), " <<<      3") << r;
    }
    EXPECT_EQ(view().entryAt(cellAt(6, 0)), std::optional<std::int64_t>(3));
}

// A decoder's column and its tint go with their frames' rows, past the marker rows between them.
TEST_F(LineEventsWindowTest, TheDecodeColumnStaysWithItsRowsBetweenMarkerRows) {
    const std::string good = "$GPTXT,01,01,02,hello*2F\r\n";
    const std::string bad = "$GPTXT,01,01,02,hello*00\r\n"; // a wrong checksum
    port->queueLine(std::vector<std::uint8_t>(good.begin(), good.end()), {});
    port->queueLine(std::vector<std::uint8_t>(bad.begin(), bad.end()),
                    {{LineEventKind::CtsOff, -1}});
    ASSERT_TRUE(lineEventsReach(3, 2));
    ASSERT_TRUE(entriesReach(static_cast<std::int32_t>(good.size() + bad.size())));
    form->setLineEventsShown(true);
    QMenu *decode = FormComView(*form).MenuViewDecode;
    emit decode->aboutToShow();
    for (QAction *item : decode->actions()) {
        if (item->text() == QStringLiteral("NMEA 0183")) {
            item->trigger();
        }
    }
    ASSERT_TRUE(view().decoding());
    // Rows 0 to 3: the open's levels; 4 and 5: the good sentence (its 26 bytes take two rows);
    // 6: CTS off; 7 and 8: the bad one. The verdicts come off the window's thread: a paint shows
    // them once they are there.
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            form->tick().run();
            FormComView(*form).PaintIn->repaint();
            return !view().rowSummary(4).empty() && !view().rowSummary(7).empty();
        },
        kWaitMs))
        << "row 4 \"" << view().rowSummary(4) << "\", row 7 \"" << view().rowSummary(7) << "\"";
    EXPECT_EQ(view().markerText(6), "\u2014 CTS off \u2014");
    const struct {
        int row;
        bool summary;
        bool bad;
    } rows[] = {{3, false, false}, {4, true, false}, {5, false, false},
                {6, false, false}, {7, true, true},  {8, false, true}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(!view().rowSummary(r.row).empty(), r.summary) << view().rowSummary(r.row);
        EXPECT_EQ(view().rowBad(r.row), r.bad);
    }
}

TEST_F(LineEventsWindowTest, FollowAndTheTimeColumnKeepWorkingWithMarkerRows) {
    const int cpr = view().cellsPerRow();
    const int pageRows = view().rowsPerPage();
    ASSERT_GT(pageRows, 4);
    form->setLineEventsShown(true);
    form->setTimeShown(true, true);
    // Three pages of rows: the last rows are far below the open's markers.
    port->queueLine(std::vector<std::uint8_t>(static_cast<std::size_t>(3 * pageRows * cpr), 'z'),
                    {});
    ASSERT_TRUE(entriesReach(3 * pageRows * cpr));
    form->setFollow(true);
    // A line change with no bytes after it: its marker row is the last row, and following
    // brings it into view without any byte arriving.
    port->queueLine({}, {{LineEventKind::DsrOn, -1}});
    ASSERT_TRUE(lineEventsReach(3, 2));
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            form->tick().run();
            FormComView(*form).PaintIn->repaint();
            for (int r = 0; r < pageRows; ++r) {
                if (view().markerText(r) == "\u2014 DSR on \u2014") {
                    return true;
                }
            }
            return false;
        },
        kWaitMs));
    EXPECT_TRUE(form->follow());
    // The rows of entries on that page have their times; the marker row has none.
    int marker = -1;
    for (int r = 0; r < pageRows; ++r) {
        if (!view().markerText(r).empty()) {
            marker = r;
        }
    }
    ASSERT_GT(marker, 0);
    EXPECT_EQ(view().rowPrefix(marker), "");
    EXPECT_FALSE(view().rowPrefix(marker - 1).empty());
}

TEST_F(LineEventsWindowTest, ADamagedByteIsUnderlinedWithOrWithoutMarkerRows) {
    // Damaged: the second byte, and the tenth, which Group by 8 moves right by a column.
    port->queueLine({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'},
                    {{LineEventKind::Framing, 1}, {LineEventKind::Framing, 9}});
    ASSERT_TRUE(lineEventsReach(4, 2));
    ASSERT_TRUE(entriesReach(11));
    for (bool groups : {false, true}) {
        for (bool rows : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "groups " << groups << " rows " << rows);
            view().setGroupsShown(groups);
            view().PanelInResize();
            form->setLineEventsShown(rows);
            ASSERT_GE(view().cellsPerRow(), 11);
            FormComView(*form).PaintIn->repaint();
            // Below the open's four marker rows and the framing errors' own.
            const int r = rows ? 6 : 0;
            const QImage page = FormComView(*form).PaintIn->grab().toImage();
            // Under the cell's first and last columns of pixels.
            const auto underline = [&](int position) {
                const int y = r * view().rowHeight() + view().rowHeight() - 1;
                const int first = cellAt(r, position).x() - 1;
                const int last = first + cellWidth(view().cellFormat()) * view().charWidth() - 2;
                return page.pixelColor(first, y) == QColor(235, 120, 0) &&
                       page.pixelColor(last, y) == QColor(235, 120, 0);
            };
            for (int position = 0; position < 11; ++position) {
                const bool damaged = position == 1 || position == 9;
                EXPECT_EQ(underline(position), damaged) << position;
            }
        }
    }
}

TEST_F(LineEventsWindowTest, FindStepsThroughLineEventsOfAKind) {
    // A port's reports come in the order the port saw them: CTS changed before the bytes came.
    port->queueLine({'a', 'b', 'c', 'd'}, {{LineEventKind::CtsOn, -1}, {LineEventKind::Parity, 1}});
    port->queueLine({'e', 'f'}, {{LineEventKind::Parity, 0}});
    ASSERT_TRUE(lineEventsReach(5, 2));
    ASSERT_TRUE(entriesReach(6));
    FindBar &bar = *FormComView(*form).BarFind;
    form->MenuViewFindClick();
    bar.ComboFindMode->setCurrentIndex(bar.ComboFindMode->findText(QStringLiteral("Line event")));
    ASSERT_TRUE(bar.ComboFindEvent->isVisible());
    ASSERT_FALSE(bar.EditFind->isVisible());

    struct Step {
        int kind; // ComboFindEvent's index
        bool next;
        std::int64_t entry; // -1: none found
        const char *status;
    };
    const Step steps[] = {
        {8, true, 1, "parity error: Match 1 of 2"},
        {8, true, 4, "parity error: Match 2 of 2"},
        {8, true, 1, "parity error: Match 1 of 2"}, // round again
        {8, false, 4, "parity error: Match 2 of 2"},
        {1, true, 0, "CTS on: Match 1 of 1"}, // reported before the bytes: at the first
        {10, true, -1, "No such line event"}, // no overrun
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.status);
        bar.ComboFindEvent->setCurrentIndex(s.kind);
        (s.next ? bar.ButtonFindNext : bar.ButtonFindPrevious)->click();
        EXPECT_EQ(form->matchShown(), s.entry);
        EXPECT_TRUE(bar.status().startsWith(QString::fromUtf8(s.status)))
            << bar.status().toStdString();
    }
}

TEST_F(LineEventsWindowTest, LineControlsReachThePortAndAreRecorded) {
    const FormComView v(*form);
    for (QAction *item : {v.MenuActionDtr, v.MenuActionRts, v.MenuActionBreak, v.MenuActionThruDtr,
                          v.MenuActionThruBreak}) {
        EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
    }
    v.MenuActionDtr->trigger();
    v.MenuActionThruRts->trigger();
    ASSERT_TRUE(lineEventsReach(3, 3));
    ASSERT_EQ(port->lineControls().size(), 1u);
    EXPECT_EQ(port->lineControls()[0].line, LineSignal::Dtr);
    EXPECT_TRUE(port->lineControls()[0].on);
    ASSERT_EQ(thru->lineControls().size(), 1u);
    EXPECT_EQ(thru->lineControls()[0].line, LineSignal::Rts);
    EXPECT_EQ(v.StripPort->state().levelOf(LineSignal::Dtr), std::optional<bool>(true));
    EXPECT_TRUE(v.MenuActionDtr->isChecked()); // the level recorded
    EXPECT_EQ(v.StripThru->state().levelOf(LineSignal::Rts), std::optional<bool>(true));

    // A break of the length typed, ended by the capture thread.
    dialogs.answerText(QStringLiteral("40"));
    v.MenuActionBreak->trigger();
    ASSERT_TRUE(
        test::processEventsUntil([&] { return port->lineControls().size() == 3; }, kWaitMs));
    EXPECT_EQ(port->lineControls()[1].line, LineSignal::Break);
    EXPECT_GE(port->lineControls()[2].at - port->lineControls()[1].at,
              std::chrono::milliseconds(40));
    ASSERT_TRUE(lineEventsReach(4, 3));
    EXPECT_EQ(v.StripPort->state().breaksSent, 1u);
    EXPECT_EQ(form->breakMs(), 40); // offered the next time

    // A length that is none is refused with a box, and nothing is sent.
    dialogs.answerText(QStringLiteral("lots"));
    v.MenuActionBreak->trigger();
    ASSERT_FALSE(dialogs.calls.empty());
    EXPECT_EQ(dialogs.calls.back().kind, DialogCall::Error);
    EXPECT_EQ(port->lineControls().size(), 3u);
}

TEST_F(LineEventsWindowTest, TheHandshakesOwnLineIsGreyedOutAndSaysSo) {
    const FormComView v(*form);
    v.ComboHS->setCurrentIndex(1); // RTS/CTS
    emit v.ComboHS->activated(1);
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            form->tick().run();
            return !v.MenuActionRts->isEnabled();
        },
        kWaitMs));
    EXPECT_TRUE(v.MenuActionRts->text().contains(QStringLiteral("handshake")));
    EXPECT_TRUE(v.MenuActionDtr->isEnabled());
    EXPECT_TRUE(v.MenuActionBreak->isEnabled());
}

// A lamp that is off is drawn in the palette's text colour, one that is on in green: both stand
// out from the window's background in a light and in a dark palette.
TEST(LineStripLook, LampsStandOutOnLightAndDarkPalettes) {
    test::qtApp();
    LineState state;
    state.level[static_cast<std::size_t>(LineSignal::Cts)] = true;
    state.level[static_cast<std::size_t>(LineSignal::Dsr)] = false;
    struct Palette {
        const char *name;
        QColor window;
        QColor text;
    };
    const Palette palettes[] = {{"light", QColor(240, 240, 240), QColor(0, 0, 0)},
                                {"dark", QColor(40, 40, 40), QColor(230, 230, 230)}};
    for (const Palette &p : palettes) {
        SCOPED_TRACE(p.name);
        LineStrip strip;
        QPalette palette = strip.palette();
        palette.setColor(QPalette::Window, p.window);
        palette.setColor(QPalette::WindowText, p.text);
        strip.setPalette(palette);
        strip.setAutoFillBackground(true);
        strip.setState(state);
        strip.resize(strip.sizeHint());
        const QImage image = strip.grab().toImage();
        // The colours drawn across the middle of the strip, lamp by lamp (CTS first, then DSR).
        const int mid = image.height() / 2;
        const auto lampColours = [&](int from, int to) {
            std::vector<QColor> out;
            for (int x = from; x < to; ++x) {
                out.push_back(image.pixelColor(x, mid));
            }
            return out;
        };
        const auto contrast = [](const QColor &a, const QColor &b) {
            return std::abs(a.lightness() - b.lightness());
        };
        const auto cts = lampColours(4, 14);
        EXPECT_TRUE(std::any_of(cts.begin(), cts.end(),
                                [](const QColor &c) { return c.green() > 150 && c.red() < 120; }));
        // DSR's lamp starts after CTS's lamp, gap, name and spread.
        const int dsrAt = 4 + 9 + 3 + strip.fontMetrics().horizontalAdvance("CTS") + 7;
        const auto dsr = lampColours(dsrAt, dsrAt + 3); // its rim
        EXPECT_TRUE(std::any_of(dsr.begin(), dsr.end(),
                                [&](const QColor &c) { return contrast(c, p.window) > 100; }));
    }
}

// The real POSIX port on a pseudo-terminal: the capture thread's refusal reaches the user as a
// notice naming the port and why.
TEST(LineControlsOnAPty, TheRefusalNamesThePortAndTheReason) {
    test::qtApp();
    ScriptedDialogs dialogs;
    test::PtyPair pty;
    const std::string device = pty.devicePath();
    TFormCom form(nullptr, [device](const PortRef &) { return openSerialPort(device); });
    form.show();
    FormComView(form).ButtonActive->click();
    ASSERT_TRUE(form.SerialThread().active());
    form.tick().run();
    FormComView(form).MenuActionDtr->trigger();
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            form.tick().run();
            for (const DialogCall &call : dialogs.calls) {
                if (call.kind == DialogCall::Notice && call.text.contains("DTR on not set")) {
                    return true;
                }
            }
            return false;
        },
        kWaitMs));
    const auto notice = std::find_if(dialogs.calls.begin(), dialogs.calls.end(),
                                     [](const DialogCall &c) { return c.text.contains("DTR on"); });
    EXPECT_TRUE(notice->text.startsWith(QStringLiteral("COM1"))) << notice->text.toStdString();
    EXPECT_TRUE(notice->text.contains(QStringLiteral("pseudo-terminal")));
    form.close();
}

} // namespace
} // namespace vexlor
