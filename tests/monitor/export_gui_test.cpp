// Export Log from the monitor window offscreen: the dialog, the text in each display format
// against the core's writer, the header's date and time from the user's locale, the export
// while the session captures, and failures that leave no partial file.

#include "monitor/form_com.h"
#include "monitor/form_com_view.h"

#include "capture/serial.h"
#include "forms/toolbar_button.h"
#include "framing/frame_rule.h"
#include "monitor/export_stamp.h"
#include "monitor/view_framing.h"
#include "sessionfile/log_export.h"
#include "sessionfile/session_file.h"
#include "sessionfile/stamp_trailer.h"
#include "support/fake_device_tree.h"
#include "support/fake_serial_port.h"
#include "support/scripted_dialogs_qt.h"
#include "support/session_test_files.h"

#include <QAction>
#include <QDateTime>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace vexlor {
namespace {

using test::Bytes;
using test::DialogCall;
using test::ScriptedDialogs;

// The fixed part of an export's first line; the date, " at " and the time follow it.
const std::string kHeaderStart = "Vexlor 2000 Logged Data, exported on ";

// Holds the window under test with its fake ports, scripted dialog answers and temporary folder.
// The window is destroyed in TearDown, before the ports and dialogs it works with; form_ is also
// declared last to keep that order.
class ExportGuiTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtApp(); }

    void TearDown() override {
        if (form_ && !form_->isClosed()) {
            form_->close();
        }
        form_.reset();
    }

    // A window holding log, loaded from a session file.
    TFormCom &formWithLog(const Bytes &log) {
        const std::string seed = folder_.file("seed.VEX");
        // The log length is in bytes, two per entry. A plain EXPECT is used because a fatal
        // assertion cannot leave a function that returns a value.
        EXPECT_TRUE(
            saveSession(seed, {}, LogView{log.data(), static_cast<std::int32_t>(log.size())}).ok());
        form_ = std::make_unique<TFormCom>(nullptr, bank_.opener());
        form_->show();
        form_->LoadFromFile(QString::fromStdString(seed));
        // Forgets what loading may have asked or shown, so that tests count only their own
        // dialogs.
        dialogs_.calls.clear();
        return *form_;
    }

    QString path(const std::string &name) const {
        return QString::fromStdString(folder_.file(name));
    }

    // Runs the export with the dialog answering path.
    void exportTo(TFormCom &form, const QString &target) {
        // The answer must be queued first, because the dialog opens inside trigger(). The export
        // has ended when trigger() returns, so callers read the file right away.
        dialogs_.answerFile(target);
        FormComView(form).MenuActionExport->trigger();
    }

    test::FakePortBank bank_;
    ScriptedDialogs dialogs_;
    test::TempFolder folder_;
    std::unique_ptr<TFormCom> form_;
};

// Copies byte for byte, so line ends stay CR LF and can be searched for as such.
std::string asText(const Bytes &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The date and the time as the header line shows them.
struct HeaderStamp {
    std::string date;
    std::string time;
};

// Cuts the date and time out of the first line. "... exported on 3/7/24 at 9:05:" gives "3/7/24"
// and "9:05:". The search for " at " runs from the end, and the 4 added to its position skips the
// separator itself. Text that does not start with the fixed part fails the test and gives two
// empty strings.
HeaderStamp stampOf(const std::string &text) {
    const std::size_t end = text.find("\r\n");
    const std::string line = text.substr(0, end);
    const std::size_t at = line.rfind(" at ");
    if (line.rfind(kHeaderStart, 0) != 0 || at == std::string::npos) {
        ADD_FAILURE() << "no header line: " << line;
        return {};
    }
    return {line.substr(kHeaderStart.size(), at - kHeaderStart.size()), line.substr(at + 4)};
}

TEST_F(ExportGuiTest, WithTimesEachRowPairStartsWithItsLocalTimeAndWithoutTheTextIsUnchanged) {
    // Five hours behind UTC, without daylight saving time; the C library rereads the zone when
    // this test is done (the reset goes last, after the variable is back).
    const struct ZoneReset {
        ~ZoneReset() { ::tzset(); }
    } zoneReset;
    const test::ScopedEnvironment zone{"TZ", "EST5"};
    ::tzset();
    const Bytes log = test::mixedLog(20); // rows at entries 0 and 16
    const LogView view{log.data(), 40};
    StampTrailer times;
    times.originWallMicros = 1'700'000'000'000'000; // 2023-11-14 22:13:20 UTC
    // Pairs of entry number and microseconds after the origin. Entry 0 comes at 22:13:20.000005
    // UTC and entry 16, 61 s after the origin, at 22:14:21; five hours less gives the 17:13:20 and
    // 17:14:21 expected below.
    times.stamps = {{0, 5}, {16, 61'000'000}};
    const std::string seed = folder_.file("timed.VEX");
    ASSERT_TRUE(saveSession(seed, {}, view, encodeStampTrailer(times, 40)).ok());
    // The window is built here and not by formWithLog, whose session file carries no times.
    form_ = std::make_unique<TFormCom>(nullptr, bank_.opener());
    form_->show();
    form_->LoadFromFile(QString::fromStdString(seed));
    TFormCom &form = *form_;
    dialogs_.calls.clear();

    dialogs_.answerFile(path("timed.LOG"));
    FormComView(form).MenuActionExportTimes->trigger();
    const std::vector<DialogCall> asked = dialogs_.callsOf(DialogCall::SaveFile);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Export Log with Times");
    const std::string timed = asText(test::readBytes(folder_.file("timed.LOG")));
    // The line end in front of the time proves that the time opens the line.
    EXPECT_NE(timed.find("\r\n2023-11-14 17:13:20.000005 >>> "), std::string::npos) << timed;
    EXPECT_NE(timed.find("\r\n2023-11-14 17:14:21.000000 >>> "), std::string::npos) << timed;

    // Export Log of the same window: the text of a log without times.
    exportTo(form, path("plain.LOG"));
    const std::string plain = asText(test::readBytes(folder_.file("plain.LOG")));
    ExportSettings without;
    // Compared from the first line end on, because the first line holds the date and time of the
    // export. Settings left at their defaults match the window's own format here.
    EXPECT_EQ(plain.substr(plain.find("\r\n")),
              logExportText(view, without).substr(logExportText(view, without).find("\r\n")));
    EXPECT_TRUE(dialogs_.callsOf(DialogCall::Error).empty());
}

// Exports one log in three cell formats, with and without the ASCII column, and compares the file
// with the text the core writer gives for the same settings.
TEST_F(ExportGuiTest, EachDisplayFormatExportsTheCoresTextOfTheWholeLog) {
    const Bytes log = test::mixedLog(1000);
    TFormCom &form = formWithLog(log);
    struct Case {
        forms::TToolbarButton *format;
        bool showAscii;
        CellFormat cells;
        // The direction mark and a blank take 4 characters, 16 cells take their width plus a blank
        // each, and the ASCII column adds 16. Hex: 4 + 16 * 3 = 52, or 68 with ASCII. Dec has 3
        // digits and gives 68 and 84, bin has 8 and gives 148 and 164.
        std::size_t rowLine; // characters of a row line without its line end
    };
    const Case cases[] = {
        {FormComView(form).ButtonHex, true, CellFormat::Hex, 68},
        {FormComView(form).ButtonHex, false, CellFormat::Hex, 52},
        {FormComView(form).ButtonDec, true, CellFormat::Dec, 84},
        {FormComView(form).ButtonDec, false, CellFormat::Dec, 68},
        {FormComView(form).ButtonBin, true, CellFormat::Bin, 164},
        {FormComView(form).ButtonBin, false, CellFormat::Bin, 148},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        c.format->click();
        // The button toggles and keeps its state from the case before, so it is clicked only when
        // the state differs.
        if (FormComView(form).ButtonASCII->downState() != c.showAscii) {
            FormComView(form).ButtonASCII->click();
        }
        const std::string name = "export" + std::to_string(n++) + ".LOG";
        dialogs_.calls.clear();
        exportTo(form, path(name));
        ASSERT_EQ(dialogs_.calls.size(), 1u); // the dialog, no box
        const std::string text = asText(test::readBytes(folder_.file(name)));

        const HeaderStamp stamp = stampOf(text);
        EXPECT_EQ(stamp.time.size(), 5u);
        ExportSettings settings;
        settings.cellFormat = c.cells;
        settings.showAscii = c.showAscii;
        // The date and time come from the exported text itself, so the comparison does not depend
        // on the clock.
        settings.date = stamp.date;
        settings.longTime = stamp.time;
        EXPECT_EQ(text, logExportText(LogView{log.data(), static_cast<std::int32_t>(log.size())},
                                      settings));
        // 1000 entries: 63 rows of 16, the last one of 8.
        const std::size_t header = text.find("\r\n") + 2;
        // The note line has 62 characters and its line end, which makes 64; the other 2 are the
        // empty line after it.
        const std::size_t body = header + 64 + 2;
        // A row has two lines, one per direction, and the short last row is padded to full width.
        // In hex with ASCII that is 126 lines of 70 bytes, 8820 in all.
        EXPECT_EQ(text.size(), body + 63 * 2 * (c.rowLine + 2));
    }
}

// Exports, cancels, then exports again to the same file. The third dialog still offers first.LOG,
// so a cancelled dialog does not lose the remembered name.
TEST_F(ExportGuiTest, TheDialogIsSetUpAndOffersThePreviousExportsFile) {
    TFormCom &form = formWithLog(test::mixedLog(3));
    exportTo(form, path("first.LOG"));
    dialogs_.answerFile({}); // cancelled
    FormComView(form).MenuActionExport->trigger();
    exportTo(form, path("first.LOG")); // the same file again: replaced

    ASSERT_EQ(dialogs_.fileDialogs.size(), 3u);
    // With nothing but file dialogs among the calls, no error or other box appeared, not even when
    // the existing file was replaced.
    for (const DialogCall &call : dialogs_.calls) {
        EXPECT_EQ(call.kind, DialogCall::SaveFile);
        EXPECT_EQ(call.owner, &form);
    }
    const forms::FileDialogOptions &first = dialogs_.fileDialogs[0];
    EXPECT_EQ(first.title, "Export Log");
    EXPECT_EQ(first.filter, "Logfile (*.LOG)|*.LOG|Textfile (*.TXT)|*.TXT");
    // Qt wants the pattern inside the description and double semicolons between entries, so the
    // pattern after each bar is dropped.
    EXPECT_EQ(forms::qtFileFilter(first.filter), "Logfile (*.LOG);;Textfile (*.TXT)");
    EXPECT_EQ(first.defaultSuffix, "LOG");
    EXPECT_TRUE(first.confirmOverwrite);
    EXPECT_TRUE(first.folder.isEmpty());
    EXPECT_TRUE(first.fileName.isEmpty());
    EXPECT_EQ(dialogs_.fileDialogs[1].fileName, path("first.LOG"));
    EXPECT_EQ(dialogs_.fileDialogs[2].fileName, path("first.LOG"));
    // The cancelled export wrote nothing, and no temporary file stayed behind.
    EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"first.LOG", "seed.VEX"}));
    // Nothing in the window changed.
    EXPECT_EQ(form.windowTitle(), "seed.VEX");
    // The window stays tied to its session file; an export must not become the target of the next
    // save.
    EXPECT_EQ(form.FileName, path("seed.VEX"));
}

// With no entries the text ends after the header line, the note and the empty line: no empty row
// is written.
TEST_F(ExportGuiTest, AnEmptyLogGivesTheThreeHeaderLines) {
    TFormCom &form = formWithLog({});
    exportTo(form, path("empty.TXT"));
    const std::string text = asText(test::readBytes(folder_.file("empty.TXT")));
    const HeaderStamp stamp = stampOf(text);
    EXPECT_EQ(text, kHeaderStart + stamp.date + " at " + stamp.time +
                        "\r\nNote: \"<<<\" signals incoming data, \">>>\" signals outgoing "
                        "data\r\n\r\n");
}

// Checks that the export uses the stamp of the current time and locale. How a given locale writes
// it is the subject of the next test.
TEST_F(ExportGuiTest, TheHeaderShowsTheUsersShortDateAndLongTimeCutToFiveCharacters) {
    TFormCom &form = formWithLog(test::mixedLog(1));
    const ExportStamp before = exportStampNow();
    exportTo(form, path("stamp.LOG"));
    const ExportStamp after = exportStampNow();
    const HeaderStamp shown = stampOf(asText(test::readBytes(folder_.file("stamp.LOG"))));
    // The clock may pass midnight or a minute between the readings.
    EXPECT_TRUE(shown.date == before.date || shown.date == after.date) << shown.date;
    EXPECT_TRUE(shown.time == before.longTime.substr(0, 5) ||
                shown.time == after.longTime.substr(0, 5))
        << shown.time;
}

// Locale, date and time are passed in, so the result does not depend on the settings of the
// machine.
TEST_F(ExportGuiTest, StampsFollowTheLocaleAndStayOneBytePerCharacter) {
    const QDate date(2024, 3, 7);
    const QTime time(9, 5, 33);
    struct Case {
        QLocale locale;
        std::string date;
        std::string timeStart; // the first five characters, what the header shows
    };
    const Case cases[] = {
        // Hours without a leading zero: the cut keeps the colon after the minutes.
        {QLocale(QLocale::English, QLocale::UnitedStates), "3/7/24", "9:05:"},
        {QLocale(QLocale::German, QLocale::Germany), "07.03.24", "09:05"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        const ExportStamp stamp = exportStamp(c.locale, date, time);
        EXPECT_EQ(stamp.date, c.date);
        EXPECT_EQ(stamp.longTime.substr(0, 5), c.timeStart);
    }
    // Characters beyond Latin-1 (Arabic-Indic digits) become one '?' each.
    const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
    const QString shortDate = arabic.toString(date, QLocale::ShortFormat);
    const ExportStamp stamp = exportStamp(arabic, date, time);
    // Counted in code points and not in UTF-16 units, so a character stored as a surrogate pair
    // also counts once.
    EXPECT_EQ(stamp.date.size(), static_cast<std::size_t>(shortDate.toUcs4().size()));
    EXPECT_NE(stamp.date.find('?'), std::string::npos);
}

// Captures three bytes from a fake port, exports, then feeds one more byte to show that the
// session is still reading.
TEST_F(ExportGuiTest, CaptureGoesOnDuringAnExport) {
    auto com1 = bank_.add(1);
    TFormCom &form = formWithLog({});
    FormComView(form).ButtonActive->click();
    ASSERT_TRUE(form.SerialThread().active());
    com1->queueInput({0x41, 0x42, 0x43});
    // Input arrives through the running session, so the test handles events until the log has
    // grown. Three bytes make 6 because each is stored with its direction.
    ASSERT_TRUE(test::processEventsUntil([&] { return form.SerialThread().log().length() == 6; }));
    // Taken once the port is open; the same count after the export shows that the port was not
    // closed and opened again meanwhile.
    const int opens = com1->openCount();

    exportTo(form, path("live.LOG"));
    com1->queueInput({0x44});
    ASSERT_TRUE(test::processEventsUntil([&] { return form.SerialThread().log().length() == 8; }));
    EXPECT_TRUE(form.SerialThread().active());
    EXPECT_EQ(com1->openCount(), opens);
    const std::string text = asText(test::readBytes(folder_.file("live.LOG")));
    EXPECT_NE(text.find("<<< 41 42 43 "), std::string::npos) << text;
    EXPECT_EQ(dialogs_.callsOf(DialogCall::Error).size(), 0u);
}

TEST_F(ExportGuiTest, ATargetThatCannotBeCreatedIsReportedAndNothingIsWritten) {
    TFormCom &form = formWithLog(test::mixedLog(4));
    // A regular file stands where the path needs a folder. Creating a file below it fails with
    // ENOTDIR, the error 20 in the message.
    test::writeBytes(folder_.file("plain"), {1});
    exportTo(form, path("plain/x.LOG"));
    const std::vector<DialogCall> errors = dialogs_.callsOf(DialogCall::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].owner, &form);
    EXPECT_TRUE(errors[0].caption.isEmpty()); // the application's title shows
    EXPECT_TRUE(errors[0].text.startsWith("Cannot create file \"" + path("plain/x.LOG") +
                                          "\": I/O error 20"))
        << errors[0].text.toStdString();
    EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"plain", "seed.VEX"}));
}

// Imitates a full disk with a limit on file size. The 20000 entries give 1250 rows and well over
// 100000 bytes of text, so writing fails partway and not at the start. The window is loaded first,
// because its session file would not fit under the limit either.
TEST_F(ExportGuiTest, AFullDiskLeavesTheOldFileAndNoPartialFile) {
    TFormCom &form = formWithLog(test::mixedLog(20000));
    const Bytes old = {'o', 'l', 'd'};
    test::writeBytes(folder_.file("full.LOG"), old);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that the export can report.
    auto *previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved;
    // Only the soft limit is lowered, so the process may raise it again without special rights.
    lowered.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
    exportTo(form, path("full.LOG"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The limit and the handler belong to the whole process, so both are put back before the first
    // assertion can leave the test. The limit goes first: the signal is still ignored for as long
    // as the limit holds.
    std::signal(SIGXFSZ, previous);

    const std::vector<DialogCall> errors = dialogs_.callsOf(DialogCall::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "Error writing file \"" + path("full.LOG") +
                                  "\": Disk full. Nothing was exported; an existing file of "
                                  "that name keeps its old content.");
    EXPECT_EQ(test::readBytes(folder_.file("full.LOG")), old);
    EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"full.LOG", "seed.VEX"}));
}

// One packet of a pcapng file: its bytes and its direction flag (1 inbound, 2 outbound).
struct Packet {
    std::string bytes;
    unsigned direction = 0;
};

// Reads four bytes, lowest first. They are widened before the shift, so a top byte of 0x80 or more
// does not overflow an int. The caller makes sure that at + 4 lies within the file.
std::uint32_t u32At(const Bytes &file, std::size_t at) {
    return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 |
           std::uint32_t{file[at + 2]} << 16 | std::uint32_t{file[at + 3]} << 24;
}

// The enhanced packet blocks of a little-endian pcapng file, in order.
std::vector<Packet> packetsOf(const Bytes &file) {
    std::vector<Packet> packets;
    std::size_t at = 0;
    // The smallest block has 12 bytes: type, length, and the length repeated at its end.
    while (at + 12 <= file.size()) {
        const std::uint32_t type = u32At(file, at);
        const std::uint32_t length = u32At(file, at + 4);
        // The lower bound also keeps the loop moving: a length of 0 would read the same block
        // forever.
        if (length < 12 || at + length > file.size()) {
            ADD_FAILURE() << "a block runs past the file at " << at;
            break;
        }
        // Type 6 is the enhanced packet block. Other types, such as the section header, are passed
        // over by their length.
        if (type == 6) {
            Packet packet;
            // The type, length, interface number and two halves of the timestamp come before the
            // captured length at 20. The original length follows at 24 and the packet's bytes at
            // 28.
            const std::uint32_t captured = u32At(file, at + 20);
            packet.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 28),
                                file.begin() + static_cast<std::ptrdiff_t>(at + 28 + captured));
            // Options start after the data padded to a multiple of four: 5 captured bytes take up
            // 8.
            std::size_t option = at + 28 + (captured + 3) / 4 * 4;
            // The last 4 bytes of the block repeat its length and are not an option.
            while (option + 4 <= at + length - 4) {
                const unsigned code = file[option] | file[option + 1] << 8;
                const unsigned size = file[option + 2] | file[option + 3] << 8;
                // Code 0 ends the list of options.
                if (code == 0) {
                    break;
                }
                // Code 2 holds the packet flags, whose two lowest bits are the direction.
                if (code == 2 && size == 4) {
                    packet.direction = u32At(file, option + 4) & 3;
                }
                // An option is a 4 byte head and its value, padded like the data, so the flags
                // option takes 8 bytes.
                option += 4 + (size + 3) / 4 * 4;
            }
            packets.push_back(packet);
        }
        at += length;
    }
    return packets;
}

TEST_F(ExportGuiTest, ExportAsPcapngWritesOnePacketPerFrameOfTheWindowsRule) {
    // 20 bytes received, then 4 sent: by length=8, frames of 8, 8 and 4 in, and 4 out.
    Bytes log;
    for (int i = 0; i < 24; ++i) {
        log.push_back(i < 20 ? LogIn : LogOut);
        log.push_back(static_cast<std::uint8_t>('a' + i));
    }
    TFormCom &form = formWithLog(log);
    const FrameRuleParse rule = parseFrameRule("length=8");
    // Stops here if the rule was refused, as the next line takes the rule out of the optional.
    ASSERT_TRUE(rule.rule.has_value());
    form.applyViewFraming(ViewFraming{*rule.rule});

    dialogs_.answerFile(path("frames.pcapng"));
    FormComView(form).MenuActionExportPcapng->trigger();
    const std::vector<DialogCall> asked = dialogs_.callsOf(DialogCall::SaveFile);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Export as pcapng");
    EXPECT_TRUE(dialogs_.callsOf(DialogCall::Error).empty());

    const Bytes file = test::readBytes(folder_.file("frames.pcapng"));
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(u32At(file, 0), 0x0A0D0D0Au); // a section header block starts the file
    const std::vector<Packet> packets = packetsOf(file);
    // Must hold before the loop, which uses the packet count to index the four expected entries.
    ASSERT_EQ(packets.size(), 4u);
    const struct {
        const char *bytes;
        unsigned direction;
    } expected[] = {{"abcdefgh", 1}, {"ijklmnop", 1}, {"qrst", 1}, {"uvwx", 2}};
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].bytes, expected[i].bytes) << i;
        EXPECT_EQ(packets[i].direction, expected[i].direction) << i;
    }

    // A target that cannot be created: the error box, no file.
    dialogs_.calls.clear();
    // The folder does not exist, and the single error box shows that the export does not create
    // it.
    dialogs_.answerFile(path("missing-folder/frames.pcapng"));
    FormComView(form).MenuActionExportPcapng->trigger();
    EXPECT_EQ(dialogs_.callsOf(DialogCall::Error).size(), 1u);
}

} // namespace
} // namespace vexlor
