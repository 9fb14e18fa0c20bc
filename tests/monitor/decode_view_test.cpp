// View > Decode As in the monitor window: the Decode column and the bad frames drawn on red over
// a loaded Modbus RTU capture, the detail pane and the bytes of a field, the bad frames one after
// another, the decoder a session keeps, a decoder over a log without times, and a frame format
// defined in the window.

#include "monitor/form_com.h"
#include "monitor/form_com_view.h"

#include "capture/capture_log.h"
#include "capture/capture_stamps.h"
#include "capture/serial.h"
#include "components/real_scroll_bar.h"
#include "decode/decode_test_util.h"
#include "decode/user_frame_store.h"
#include "forms/dock_pane.h"
#include "forms/settings_store.h"
#include "forms/toolbar_button.h"
#include "monitor/decode_pane.h"
#include "monitor/find_bar.h"
#include "monitor/framed_log.h"
#include "monitor/log_view.h"
#include "sessionfile/session_store.h"
#include "support/scripted_dialogs_qt.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexlor {
namespace {

using test::Bytes;
using test::DialogCall;
using test::rtu;

constexpr std::int64_t ms = 1000;

// A Modbus RTU capture as a master polls slave 17: frame by frame, the time each chunk's read
// returned and its direction.
struct Chunk {
    std::int64_t micros;
    bool transmitted;
    Bytes bytes;
};

Bytes damagedReply() {
    Bytes bytes = rtu("11 03 06 02 2B 00 00 00 64");
    bytes[4] ^= 0x10;
    return bytes;
}

// Frames 0..6: a good exchange, a request whose reply has a bad CRC, a request that gets no
// reply (its time-out of a second passes), then a good exchange again.
const std::vector<Chunk> &pollCapture() {
    static const std::vector<Chunk> chunks = {
        {0, true, rtu("11 03 00 6B 00 03")},
        {20 * ms, false, rtu("11 03 06 02 2B 00 00 00 64")},
        {1000 * ms, true, rtu("11 03 00 6B 00 03")},
        {1020 * ms, false, damagedReply()},
        {2000 * ms, true, rtu("11 04 00 08 00 01")},
        {4000 * ms, true, rtu("11 04 00 08 00 01")},
        {4015 * ms, false, rtu("11 04 02 00 0A")},
    };
    return chunks;
}

class DecodeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        ASSERT_TRUE(dir_.isValid());
        form_ = makeForm();
        cw_ = FormComView(*form_).PanelIn->charWidth();
        rh_ = FormComView(*form_).PanelIn->rowHeight();
    }
    void TearDown() override {
        closeForm(*form_);
        form_.reset();
    }
    static std::unique_ptr<TFormCom> makeForm() {
        auto form = std::make_unique<TFormCom>();
        form->resize(1100, 600);
        form->show();
        QCoreApplication::processEvents();
        return form;
    }
    static void closeForm(TFormCom &form) {
        if (!form.isClosed()) {
            form.markCloseAnswered();
            form.close();
        }
    }

    // The chunks as a session file (115200 baud 8N1), loaded into form.
    QString writeCapture(const std::vector<Chunk> &chunks) {
        std::vector<std::uint8_t> log;
        CaptureStamps stamps(1 << 12, 16);
        stamps.setOrigin(1'718'107'533'000'000);
        for (const Chunk &c : chunks) {
            stamps.noteAppend(static_cast<std::int32_t>(log.size() / 2), c.micros);
            for (const std::uint8_t byte : c.bytes) {
                log.push_back(c.transmitted ? LogOut : LogIn);
                log.push_back(byte);
            }
        }
        const QString path = dir_.filePath(QStringLiteral("poll.vex"));
        const WriteResult written = saveSessionFile(
            path.toStdString(), SessionSettings{},
            LogView{log.data(), static_cast<std::int32_t>(log.size())}, stamps.view());
        EXPECT_TRUE(written.ok());
        return path;
    }
    void load(TFormCom &form, const QString &path) {
        form.LoadFromFile(path);
        settle(form);
    }
    // The menu item of Decode As titled title (the menu is remade as it opens).
    static QAction *decodeItem(TFormCom &form, const QString &title) {
        QMenu *menu = FormComView(form).MenuViewDecode;
        emit menu->aboutToShow();
        for (QAction *item : menu->actions()) {
            if (item->text().remove(QLatin1Char('&')) == title) {
                return item;
            }
        }
        ADD_FAILURE() << "no item " << title.toStdString();
        return nullptr;
    }
    static void decodeAs(TFormCom &form, const QString &title) {
        QAction *item = decodeItem(form, title);
        ASSERT_NE(item, nullptr);
        item->trigger();
        settle(form);
    }
    // Until the frames are found and checked, the range counts them and a paint showed them.
    static void settle(TFormCom &form) {
        const std::int64_t entries = form.SerialThread().log().length() / 2;
        ASSERT_TRUE(test::processEventsUntil([&] {
            return !form.framedLog().active() ||
                   (form.framedLog().caughtUp() &&
                    FormComView(form).ScrollIn->Max() ==
                        static_cast<double>(form.framedLog().rowCount(entries)));
        }));
        FormComView(form).ScrollIn->setPosition(0);
        FormComView(form).PaintIn->repaint();
    }
    QPoint cell(int k, int r) const {
        return QPoint((FormComView(*form_).PanelIn->prefixColumns() + 3 * k) * cw_ + cw_ / 2,
                      r * rh_ + rh_ / 2);
    }
    void press(const QPoint &at) {
        QWidget *box = FormComView(*form_).PaintIn;
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(at), QPointF(box->mapToGlobal(at)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &event);
    }
    std::string summary(int row) const { return FormComView(*form_).PanelIn->rowSummary(row); }

    test::ScriptedDialogs dialogs_;
    QTemporaryDir dir_;
    std::unique_ptr<TFormCom> form_;
    int cw_ = 1;
    int rh_ = 1;
};

TEST_F(DecodeViewTest, ModbusRtuShowsEachFramesSummaryAndTheBadFramesOnRed) {
    TFormCom &form = *form_;
    load(form, writeCapture(pollCapture()));
    EXPECT_FALSE(FormComView(form).PanelIn->decoding());
    decodeAs(form, QStringLiteral("Modbus RTU"));
    ASSERT_TRUE(FormComView(form).PanelIn->decoding());
    EXPECT_TRUE(decodeItem(form, QStringLiteral("Modbus RTU"))->isChecked());
    // The decoder brings its framing: the 3.5-character silence.
    EXPECT_TRUE(form.viewFraming().rule.modbus);
    EXPECT_TRUE(FormComView(form).MenuViewFramesModbus->isChecked());

    const struct {
        int row;
        const char *summary;
        bool bad;
    } rows[] = {
        {0, "Slave 17: Read Holding Registers 107, 3 registers", false},
        {1, "Slave 17: Read Holding Registers reply: 555, 0, 100", false},
        // Its reply is damaged, so it counts as unanswered.
        {2, "Slave 17: Read Holding Registers 107, 3 registers", true},
        {3, nullptr, true},                                        // bad CRC
        {4, "Slave 17: Read Input Registers 8, 1 register", true}, // never answered
        {5, "Slave 17: Read Input Registers 8, 1 register", false},
        {6, "Slave 17: Read Input Registers reply: 10", false},
    };
    for (const auto &r : rows) {
        if (r.summary != nullptr) {
            EXPECT_EQ(summary(r.row), r.summary) << r.row;
        } else {
            EXPECT_FALSE(summary(r.row).empty()) << r.row;
        }
        EXPECT_EQ(FormComView(form).PanelIn->rowBad(r.row), r.bad) << r.row;
    }
    EXPECT_EQ(summary(7), "");

    // Drawn: past the summaries the rows show the background, and a bad row's is tinted red.
    const QImage page = FormComView(form).PaintIn->grab().toImage();
    const int x = page.width() - 2 * cw_;
    const QColor good = page.pixelColor(x, 0 * rh_ + rh_ / 2);
    const QColor bad = page.pixelColor(x, 3 * rh_ + rh_ / 2);
    EXPECT_EQ(good, FormComView(form).PanelIn->palette().color(QPalette::ToolTipBase));
    EXPECT_NE(bad, good);
    EXPECT_GE(bad.red(), bad.green() + 20) << bad.name().toStdString();
    EXPECT_EQ(page.pixelColor(x, 4 * rh_ + rh_ / 2), bad);

    // The tooltip adds the frame's summary and verdict.
    const QString tip = FormComView(form).PanelIn->toolTipAt(cell(0, 3));
    EXPECT_TRUE(tip.contains(QStringLiteral("Frame 3: "))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("bad checksum: CRC does not match")))
        << tip.toStdString();
    EXPECT_TRUE(
        FormComView(form).PanelIn->toolTipAt(cell(0, 4)).contains(QStringLiteral("no response")));

    // None takes the decoder and the framing it brought away.
    decodeAs(form, QStringLiteral("None"));
    EXPECT_FALSE(FormComView(form).PanelIn->decoding());
    EXPECT_EQ(form.viewFraming().rule.kind, FrameRuleKind::Chunk);
    EXPECT_FALSE(form.viewDecoder().has_value());
}

TEST_F(DecodeViewTest, TheDetailPaneShowsTheClickedFramesFieldsAndMarksAFieldsBytes) {
    TFormCom &form = *form_;
    load(form, writeCapture(pollCapture()));
    decodeAs(form, QStringLiteral("Modbus RTU"));
    EXPECT_TRUE(FormComView(form).DockDecode->isVisible());
    DecodePane &pane = *FormComView(form).PaneDecode;

    press(cell(3, 1)); // the reply of the first exchange
    EXPECT_EQ(form.frameSelected(), 1);
    EXPECT_EQ(pane.frameShown(), 1);
    EXPECT_TRUE(pane.heading().contains(QStringLiteral("Frame 1, received, 11 bytes")))
        << pane.heading().toStdString();
    EXPECT_TRUE(pane.heading().contains(QStringLiteral("Response to frame 0 after 20")))
        << pane.heading().toStdString();
    // The frame is marked as a whole.
    EXPECT_EQ(FormComView(form).PanelIn->markFirst(), 8);
    EXPECT_EQ(FormComView(form).PanelIn->markCount(), 11);

    // Each field with its bytes; selecting one marks its bytes in the row.
    QTreeWidget &fields = *pane.fields();
    int byteCount = -1;
    for (int i = 0; i < fields.topLevelItemCount(); ++i) {
        if (fields.topLevelItem(i)->text(0).contains(QStringLiteral("Byte count"))) {
            byteCount = i;
        }
    }
    ASSERT_GE(byteCount, 0);
    EXPECT_EQ(fields.topLevelItem(byteCount)->text(1), QStringLiteral("2"));
    EXPECT_EQ(fields.topLevelItem(byteCount)->text(2), QStringLiteral("6"));
    pane.selectField(byteCount);
    EXPECT_EQ(FormComView(form).PanelIn->markFirst(), 8 + 2);
    EXPECT_EQ(FormComView(form).PanelIn->markCount(), 1);
    pane.selectField(fields.topLevelItemCount() - 1); // the CRC, the last two bytes
    EXPECT_EQ(fields.topLevelItem(fields.topLevelItemCount() - 1)->text(1), QStringLiteral("9-10"));
    EXPECT_EQ(FormComView(form).PanelIn->markFirst(), 8 + 9);
    EXPECT_EQ(FormComView(form).PanelIn->markCount(), 2);

    // A request shows its answer and the time it took.
    press(cell(0, 0));
    EXPECT_EQ(pane.frameShown(), 0);
    EXPECT_TRUE(pane.heading().contains(QStringLiteral("Request, answered by frame 1 after 20")))
        << pane.heading().toStdString();
    // The answer's number in the heading is a link to it.
    EXPECT_TRUE(
        pane.headingLabel()->text().contains(QStringLiteral("<a href=\"frame:1\">frame 1</a>")))
        << pane.headingLabel()->text().toStdString();
    emit pane.headingLabel()->linkActivated(QStringLiteral("frame:1"));
    EXPECT_EQ(form.frameSelected(), 1);
    EXPECT_EQ(pane.frameShown(), 1);
    // A press over the Decode column picks the row's frame too.
    const int summaryX = FormComView(form).PanelIn->decodeColumn() * cw_ + cw_ / 2;
    press(QPoint(summaryX, 3 * rh_ + rh_ / 2));
    EXPECT_EQ(pane.frameShown(), 3);
    EXPECT_TRUE(pane.heading().contains(QStringLiteral("bad checksum")))
        << pane.heading().toStdString();

    // Clear empties the log: no frame stays selected, and the pane says so.
    dialogs_.answer(true);
    FormComView(form).ButtonClear->click();
    EXPECT_EQ(form.frameSelected(), -1);
    EXPECT_EQ(pane.frameShown(), -1);
}

TEST_F(DecodeViewTest, NextAndPreviousBadFrameStepThroughTheBadFramesAndSayWhenThereIsNone) {
    TFormCom &form = *form_;
    load(form, writeCapture(pollCapture()));

    // Without a decoder there are no verdicts: the user is told where to get one.
    FormComView(form).MenuViewBadNext->trigger();
    ASSERT_EQ(dialogs_.callsOf(DialogCall::Information).size(), 1u);
    EXPECT_TRUE(dialogs_.calls.back().text.contains(QStringLiteral("Decode As")));

    decodeAs(form, QStringLiteral("Modbus RTU"));
    const struct {
        bool forward;
        int selected;       // the frame selected after the step
        const char *notice; // the information box it shows instead; nullptr: none
    } steps[] = {
        {true, 2, nullptr}, // from nothing selected: the first bad one (its reply is damaged)
        {true, 3, nullptr}, // the bad CRC
        {true, 4, nullptr}, // the request never answered
        {true, 4, "No bad frame after frame 4."}, // none after it: the selection stays
        {false, 3, nullptr},
        {false, 2, nullptr},
        {false, 2, "No bad frame before frame 2."},
    };
    for (const auto &s : steps) {
        dialogs_.calls.clear();
        (s.forward ? FormComView(form).MenuViewBadNext : FormComView(form).MenuViewBadPrevious)
            ->trigger();
        EXPECT_EQ(form.frameSelected(), s.selected) << s.selected;
        const auto infos = dialogs_.callsOf(DialogCall::Information);
        if (s.notice != nullptr) {
            ASSERT_EQ(infos.size(), 1u);
            EXPECT_EQ(infos[0].text, QString::fromUtf8(s.notice));
        } else {
            EXPECT_TRUE(infos.empty());
            const Frame frame = form.framedLog().frames().frame(s.selected);
            EXPECT_EQ(FormComView(form).PanelIn->markFirst(), frame.first);
            EXPECT_EQ(FormComView(form).PaneDecode->frameShown(), s.selected);
        }
    }
    // The find bar's Bad frames mode steps the same way and says it in its status line.
    FindBar &bar = *FormComView(form).BarFind;
    form.MenuViewFindClick();
    bar.ComboFindMode->setCurrentIndex(bar.ComboFindMode->findText(QStringLiteral("Bad frames")));
    EXPECT_FALSE(bar.EditFind->isEnabled());
    dialogs_.calls.clear();
    bar.ButtonFindNext->click();
    EXPECT_EQ(form.frameSelected(), 3);
    EXPECT_EQ(bar.status(), QStringLiteral("Frame 3: bad checksum: CRC does not match"));
    bar.ButtonFindNext->click();
    bar.ButtonFindNext->click();
    EXPECT_EQ(form.frameSelected(), 4);
    EXPECT_EQ(bar.status(), QStringLiteral("No bad frame after frame 4."));
    EXPECT_TRUE(dialogs_.calls.empty());
    // Shift+Enter from the mode selector, where the focus is once the text field is off.
    QKeyEvent shiftEnter(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier);
    QCoreApplication::sendEvent(bar.ComboFindMode, &shiftEnter);
    EXPECT_EQ(form.frameSelected(), 3);

    // From the end backwards, with nothing selected: the last bad frame.
    decodeAs(form, QStringLiteral("Modbus RTU")); // a new choice selects nothing
    EXPECT_EQ(form.frameSelected(), -1);
    FormComView(form).MenuViewBadPrevious->trigger();
    EXPECT_EQ(form.frameSelected(), 4);
}

TEST_F(DecodeViewTest, TheDecoderAndTheRuleSurviveASaveAndALoadInAnotherWindow) {
    const struct {
        const char *decoder;
        QAction *const FormComView::*rule; // a rule the user picks after the decoder; null: none
        FrameRule expectRule;
        bool ruleKeptWithoutDecoder; // after None in the other window
    } cases[] = {
        {"NMEA 0183", nullptr, *parseFrameRule("delim=0A").rule, false},
        {"Modbus RTU", &FormComView::MenuViewFramesGap, *parseFrameRule("gap=20ms").rule, true},
    };
    const QString capture = writeCapture(pollCapture());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.decoder);
        auto first = makeForm();
        load(*first, capture);
        decodeAs(*first, QString::fromUtf8(c.decoder));
        if (c.rule != nullptr) {
            (FormComView(*first).*(c.rule))->trigger();
        }
        const QString saved = dir_.filePath(QStringLiteral("kept.vex"));
        ASSERT_TRUE(first->SaveToFile(saved));
        closeForm(*first);

        auto other = makeForm();
        EXPECT_FALSE(other->viewDecoder().has_value());
        load(*other, saved);
        ASSERT_TRUE(other->viewDecoder().has_value());
        EXPECT_EQ(other->viewDecoder()->name, first->viewDecoder()->name);
        EXPECT_EQ(other->viewFraming().rule, c.expectRule);
        EXPECT_TRUE(decodeItem(*other, QString::fromUtf8(c.decoder))->isChecked());
        EXPECT_TRUE(FormComView(*other).PanelIn->decoding());
        EXPECT_FALSE(FormComView(*other).PanelIn->rowSummary(0).empty());
        decodeAs(*other, QStringLiteral("None"));
        EXPECT_EQ(other->viewFraming().rule == c.expectRule, c.ruleKeptWithoutDecoder);
        EXPECT_TRUE(dialogs_.callsOf(DialogCall::Notice).empty());
        closeForm(*other);
    }
}

TEST_F(DecodeViewTest, SentencesThatArriveAfterTheChoiceAreDecodedAsTheyCome) {
    TFormCom &form = *form_;
    const std::string good =
        "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
    std::string damaged = good;
    damaged[8] = '9'; // the checksum no longer matches
    const auto append = [&](const std::string &bytes) {
        const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.data());
        ASSERT_EQ(form.SerialThread().log().append(LogIn, data, static_cast<int>(bytes.size())),
                  static_cast<int>(bytes.size()));
        form.tick().run();
        settle(form);
    };
    decodeAs(form, QStringLiteral("NMEA 0183"));
    EXPECT_EQ(form.viewFraming().rule, *parseFrameRule("delim=0A").rule);
    append(good);
    EXPECT_EQ(summary(0).substr(0, 20), "GPS GGA: 12:35:19, 4");
    EXPECT_FALSE(FormComView(form).PanelIn->rowBad(0));
    append(damaged);
    // The sentence takes five rows; the next one starts at row 5.
    EXPECT_TRUE(FormComView(form).PanelIn->rowBad(5));
    EXPECT_FALSE(FormComView(form).PanelIn->rowBad(4));
    EXPECT_TRUE(
        FormComView(form).PanelIn->toolTipAt(cell(0, 5)).contains(QStringLiteral("bad checksum")));
}

TEST_F(DecodeViewTest, ADecoderOnALogWithoutTimesFallsBackToTheChunksWithANotice) {
    TFormCom &form = *form_;
    // Entries without times, as a log loaded from a file without them: one chunk.
    CaptureLog &log = form.SerialThread().log();
    const Bytes request = rtu("11 03 00 6B 00 03");
    std::int32_t len = 0;
    for (const std::uint8_t byte : request) {
        log.data()[len] = LogOut;
        log.data()[len + 1] = byte;
        len += 2;
    }
    log.setLength(len);
    form.tick().run();

    decodeAs(form, QStringLiteral("Modbus RTU"));
    const auto notices = dialogs_.callsOf(DialogCall::Notice);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].text.contains(QStringLiteral("has none")))
        << notices[0].text.toStdString();
    EXPECT_EQ(form.viewFraming().rule.kind, FrameRuleKind::Chunk);
    // The decoder stays and reads the chunk as its frame.
    ASSERT_TRUE(form.viewDecoder().has_value());
    EXPECT_TRUE(FormComView(form).PanelIn->decoding());
    EXPECT_EQ(summary(0), "Slave 17: Read Holding Registers 107, 3 registers");
}

TEST_F(DecodeViewTest, DefineFrameFormatSavesTheFormatAndDecodesWithIt) {
    TFormCom &form = *form_;
    const std::string frames = userFramesPath(forms::settingsFilePath().toStdString());
    QFile::remove(QString::fromStdString(frames));

    dialogs_.answerText(QStringLiteral("no colon here"));
    FormComView(form).MenuViewDecode->aboutToShow();
    decodeItem(form, QStringLiteral("Define Frame Format\u2026"))->trigger();
    ASSERT_EQ(dialogs_.callsOf(DialogCall::Error).size(), 1u);
    EXPECT_FALSE(form.viewDecoder().has_value());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(frames)));

    dialogs_.answerText(QStringLiteral("panel: end=0D 0A; checksum=sum-8 over 0..-4 at -3"));
    decodeItem(form, QStringLiteral("Define Frame Format\u2026"))->trigger();
    ASSERT_TRUE(form.viewDecoder().has_value());
    EXPECT_EQ(form.viewDecoder()->name, "panel");
    EXPECT_EQ(form.viewFraming().rule, *parseFrameRule("delim=0D0A").rule);
    const UserFramesRead read = readUserFrames(frames);
    ASSERT_EQ(read.file.formats.size(), 1u);
    EXPECT_EQ(read.file.formats[0].name, "panel");
    // Another window offers it among the decoders.
    auto other = makeForm();
    EXPECT_NE(decodeItem(*other, QStringLiteral("panel")), nullptr);
    closeForm(*other);
    QFile::remove(QString::fromStdString(frames));
}

} // namespace
} // namespace vexlor

namespace vexlor {
namespace {

TEST_F(DecodeViewTest, AFormatOfOneMachineTravelsInTheSessionToAWindowThatHasNotSavedIt) {
    const QString frames =
        QString::fromStdString(userFramesPath(forms::settingsFilePath().toStdString()));
    TFormCom &form = *form_;
    load(form, writeCapture(pollCapture()));
    dialogs_.answerText(QStringLiteral("probe: start=11 03; length=at 2 size 1 big counts "
                                       "payload; checksum=crc-16/modbus over 0..-3 at -2 little"));
    decodeItem(form, QStringLiteral("Define Frame Format\u2026"))->trigger();
    settle(form);
    ASSERT_TRUE(form.viewDecoder().has_value());
    // Framed by its length field: the reply of the first exchange is one good frame.
    EXPECT_EQ(form.viewFraming().rule.kind, FrameRuleKind::LengthField);
    const QString saved = dir_.filePath(QStringLiteral("probe.vex"));
    ASSERT_TRUE(form.SaveToFile(saved));
    ASSERT_TRUE(QFile::remove(frames)); // the other machine has no such format

    auto other = makeForm();
    load(*other, saved);
    ASSERT_TRUE(other->viewDecoder().has_value());
    EXPECT_EQ(other->viewDecoder(), form.viewDecoder());
    EXPECT_EQ(other->viewFraming().rule, form.viewFraming().rule);
    QAction *item = decodeItem(*other, QStringLiteral("probe"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(dialogs_.callsOf(DialogCall::Notice).empty());
    closeForm(*other);
}

} // namespace
} // namespace vexlor
