/*
 * Checks that a session, a header of 1096 bytes followed by the log, is written and read back
 * correctly, and that damaged, oversized or missing files are handled within limits. Loading goes
 * through a sink that grows in steps and records what was done to it, so the tests see how much
 * room was asked for as well as the bytes. Files are either saved by the code under test or put
 * together from a header and a raw body that need not agree. The later tests cover refused rights,
 * a failing write, links, and progress callbacks that stop the work.
 */
#include "sessionfile/session_file.h"

#include "capture/capture_log.h"
#include "support/session_test_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vexlor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Storage that grows in steps of 64000 bytes up to a limit, as a capture log does, and never
// moves (reserved up front). Bytes are pre-set to 0xEE so that a write beyond the loaded length
// is visible.
class TestSink final : public LogSink {
public:
    explicit TestSink(std::int32_t limit = kMaxTestSize)
        : limit_(limit) {
        // The 1024 bytes past the limit are never offered to the loader. They leave something to
        // inspect for stray writes even when the sink has grown to its limit.
        storage_.assign(static_cast<std::size_t>(limit_) + 1024, 0xEE);
    }
    std::int32_t size() const override { return size_; }
    // A refusal changes nothing, so the loader can go on with the room it has. With a limit of two
    // steps the first call succeeds and the second returns false.
    bool grow() override {
        if (size_ + kLogStep > limit_) {
            return false;
        }
        size_ += kLogStep;
        ++grows;
        return true;
    }
    std::uint8_t *data() override { return storage_.data(); }
    void setLength(std::int32_t bytes) override { length = bytes; }

    // Valid only after setLength: a length of -1 would put the end before the beginning.
    Bytes loaded() const { return Bytes(storage_.begin(), storage_.begin() + length); }
    // True when no byte at or beyond size() was touched.
    bool untouchedBeyondSize() const {
        for (std::size_t i = static_cast<std::size_t>(size_); i < storage_.size(); ++i) {
            if (storage_[i] != 0xEE) {
                return false;
            }
        }
        return true;
    }

    static constexpr std::int32_t kMaxTestSize = 10 * kLogStep;
    // Stays -1 until setLength is called, which tells a load that never reached the log from one
    // that loaded nothing.
    std::int32_t length = -1;
    int grows = 0;

private:
    std::int32_t limit_;
    // Starts with one step already in place, so grows counts only the steps added after that.
    std::int32_t size_ = kLogStep;
    Bytes storage_;
};

class SessionFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of this test's own, made anew (create_directory fails on one that exists).
        std::random_device random;
        for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
            const fs::path candidate =
                fs::path(::testing::TempDir()) / ("vexlor-session-" + std::to_string(random()));
            std::error_code error;
            if (fs::create_directory(candidate, error)) {
                dir_ = candidate;
            }
        }
        ASSERT_FALSE(dir_.empty()) << "no folder of its own in " << ::testing::TempDir();
        // Sets the rights outright instead of relying on the umask, so that a child process under
        // another user can enter the folder and read in it.
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override {
        std::error_code ignored;
        // A test may have changed the rights of the folder. Without the owner's write right the
        // entries could not be removed.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir_, ignored);
    }

    std::string path(const std::string &name) const { return (dir_ / name).string(); }

    static Bytes readAll(const std::string &file) {
        Bytes bytes;
        // A file that cannot be opened gives no bytes, the same as an empty one, so a test that
        // needs the difference looks at the folder as well.
        if (std::FILE *in = std::fopen(file.c_str(), "rb")) {
            std::uint8_t block[65536];
            std::size_t got;
            while ((got = std::fread(block, 1, sizeof block, in)) > 0) {
                bytes.insert(bytes.end(), block, block + got);
            }
            std::fclose(in);
        }
        return bytes;
    }
    // Replaces the whole file. The stream closes on return, so the bytes are there for the load or
    // save that follows.
    static void writeAll(const std::string &file, const Bytes &bytes) {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        // The order in which a folder lists its entries is not specified, so the names are sorted
        // before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

// A file made of a header (fields set through the codec) and a raw body.
Bytes sessionBytes(const SessionHeader &header, const Bytes &body) {
    // LogLength is taken as it stands in the header and not set from the body, which is how files
    // with a wrong length are made.
    const SessionHeaderBytes encoded = encodeSessionHeader(header);
    Bytes file(encoded.begin(), encoded.end());
    for (const std::uint8_t byte : body) {
        file.push_back(byte);
    }
    return file;
}

Bytes patternLog(std::size_t bytes) {
    Bytes log(bytes);
    for (std::size_t i = 0; i < bytes; i += 2) {
        // Every third entry is outgoing, beginning with the first, so swapped or shifted direction
        // bytes would be noticed.
        log[i] = (i / 2) % 3 == 0 ? LogOut : LogIn;
        // With an odd size the last direction byte has no data byte; a size of 9 ends with the one
        // at index 8, and writing index 9 would be past the end.
        if (i + 1 < bytes) {
            log[i + 1] = static_cast<std::uint8_t>(i * 7 + 3);
        }
    }
    return log;
}

TEST_F(SessionFile, WorkedExampleIsWrittenByteForByte) {
    SessionSettings settings;
    settings.portIndex = 2; // COM3
    settings.baudIndex = 4; // 9600 Baud
    settings.sendMode = SendMode::Hex;
    settings.thruIndex = 0;
    settings.cellFormat = CellFormat::Dec;
    settings.showAscii = true;
    const Bytes log = {LogIn, 0x41, LogOut, 0x42};

    ASSERT_TRUE(saveSession(path("a.VEX"), settings, LogView{log.data(), 4}).ok());

    const Bytes expected = test::workedExampleFileBytes();
    EXPECT_EQ(readAll(path("a.VEX")), expected);
}

TEST_F(SessionFile, HeaderFieldsAreLittleEndianAtTheirOffsets) {
    SessionHeader header = newSessionHeader();
    // Four different bytes, so that any wrong byte order gives a different result at offsets 32 to
    // 35, right behind the magic.
    header.PortIndex = 0x04030201;
    header.LogLength = -2; // FE FF FF FF
    header.ShowASCII = 0x7F000000;
    header.Reserved[1023] = 0x99;
    const SessionHeaderBytes bytes = encodeSessionHeader(header);
    EXPECT_EQ((Bytes{bytes[32], bytes[33], bytes[34], bytes[35]}), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ((Bytes{bytes[60], bytes[61], bytes[62], bytes[63]}), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
    // The highest byte of ShowASCII lies at 71, so the field takes 68 to 71.
    EXPECT_EQ(bytes[71], 0x7F);
    // Reserved starts at 72, and 72 + 1023 = 1095 is the last byte of the header.
    EXPECT_EQ(bytes[1095], 0x99);

    const SessionHeader back = decodeSessionHeader(bytes.data(), bytes.size());
    EXPECT_EQ(back.PortIndex, 0x04030201);
    EXPECT_EQ(back.LogLength, -2);
    EXPECT_EQ(back.ShowASCII, 0x7F000000);
    EXPECT_EQ(back.Magic, header.Magic);
    EXPECT_EQ(back.Reserved, header.Reserved);
}

TEST_F(SessionFile, EmptyLogSavesTheHeaderAlone) {
    ASSERT_TRUE(saveSession(path("e.VEX"), SessionSettings{}, LogView{}).ok());
    const Bytes file = readAll(path("e.VEX"));
    ASSERT_EQ(file.size(), 1096U);
    EXPECT_EQ(decodeSessionHeader(file.data(), file.size()).LogLength, 0);
}

TEST_F(SessionFile, EverySettingAndTheLogSurviveARoundTrip) {
    const Bytes log = patternLog(300000); // needs four growth steps
    // Together these use both send modes, all three cell formats and characters both on and off,
    // with different index values from one set to the next.
    const SessionSettings variants[] = {
        {7, 6, 1, 2, 5, 8, SendMode::Ascii, CellFormat::Bin, false},
        {0, 0, 0, 0, 0, 0, SendMode::Hex, CellFormat::Hex, true},
        {3, 2, 1, 1, 4, 1, SendMode::Ascii, CellFormat::Dec, true},
        {5, 1, 0, 2, 2, 3, SendMode::Hex, CellFormat::Bin, true},
    };
    for (const SessionSettings &saved : variants) {
        ASSERT_TRUE(saveSession(path("r.VEX"), saved,
                                LogView{log.data(), static_cast<std::int32_t>(log.size())})
                        .ok());
        // A new sink for each pass, so that the bytes and the length cannot be left over from the
        // pass before.
        TestSink sink;
        const LoadResult result = loadSession(path("r.VEX"), sink);
        ASSERT_EQ(result.status, LoadStatus::Ok);
        const SessionSettings &got = result.settings;
        EXPECT_EQ(got.portIndex, saved.portIndex);
        EXPECT_EQ(got.baudIndex, saved.baudIndex);
        EXPECT_EQ(got.dataBitsIndex, saved.dataBitsIndex);
        EXPECT_EQ(got.parityIndex, saved.parityIndex);
        EXPECT_EQ(got.handshakeIndex, saved.handshakeIndex);
        EXPECT_EQ(got.thruIndex, saved.thruIndex);
        EXPECT_EQ(got.sendMode, saved.sendMode);
        EXPECT_EQ(got.cellFormat, saved.cellFormat);
        EXPECT_EQ(got.showAscii, saved.showAscii);
        EXPECT_EQ(result.loadedLength, 300000);
        EXPECT_EQ(sink.loaded(), log);
        // Five steps make 320000 bytes. Four would be 256000, less than the log needs.
        EXPECT_GT(sink.size() - 256, 300000);
        EXPECT_FALSE(result.bodyShort);
        EXPECT_FALSE(result.cut);
    }
}

TEST_F(SessionFile, SavingAgainReplacesTheFile) {
    const Bytes first = patternLog(1000);
    const Bytes second = {LogIn, 1};
    ASSERT_TRUE(saveSession(path("s.VEX"), {}, LogView{first.data(), 1000}).ok());
    ASSERT_TRUE(saveSession(path("s.VEX"), {}, LogView{second.data(), 2}).ok());
    // 1096 bytes of header and 2 of log: nothing remains of the longer first file.
    EXPECT_EQ(readAll(path("s.VEX")).size(), 1098U);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"s.VEX"});
}

TEST_F(SessionFile, RoomIsMadeWhileFewerThan257BytesWouldBeSpare) {
    struct Case {
        std::int32_t length;
        int grows;
    };
    // The spare room has to be more than 256 bytes. 258 spare is enough, 256 leads to one more
    // step, and 257 cannot occur with the even lengths used here. In numbers, 63742 fits into
    // 64000 while 63744 needs 128000.
    for (const Case c : {Case{kLogStep - 258, 0}, Case{kLogStep - 256, 1}, Case{kLogStep, 1},
                         Case{2 * kLogStep - 258, 1}, Case{2 * kLogStep - 256, 2}}) {
        const Bytes log = patternLog(static_cast<std::size_t>(c.length));
        ASSERT_TRUE(saveSession(path("g.VEX"), {}, LogView{log.data(), c.length}).ok());
        TestSink sink;
        const LoadResult result = loadSession(path("g.VEX"), sink);
        EXPECT_EQ(sink.grows, c.grows) << c.length;
        EXPECT_EQ(result.loadedLength, c.length);
        EXPECT_EQ(sink.loaded(), log);
    }
}

TEST_F(SessionFile, HostileFilesLoadWithinTheLimits) {
    auto header = [](std::int32_t logLength) {
        SessionHeader h = newSessionHeader();
        h.LogLength = logLength;
        return h;
    };
    const Bytes body = patternLog(10);
    struct Case {
        const char *what;
        Bytes file;
        // The smaller of the stored length and the bytes present, rounded down to whole entries: a
        // body of 9 bytes under a length of 100 loads 8.
        std::int32_t loaded;
        // Set when the header promises more than the file holds. An empty file promises nothing,
        // since its missing header fields read as zero.
        bool bodyShort;
    };
    Bytes garbageMagic = sessionBytes(header(4), {LogIn, 7, LogOut, 8});
    // Overwrites the 32 bytes of the magic and leaves the other fields as they were, so the length
    // of 4 still counts.
    std::fill(garbageMagic.begin(), garbageMagic.begin() + 32, 0xA5);
    Bytes shortHeader = sessionBytes(header(8), {});
    // LogLength takes bytes 60 to 63, so the claim of 8 bytes survives the cut although the header
    // is incomplete and there is no body.
    shortHeader.resize(64); // ends just after LogLength
    const Case cases[] = {
        {"empty file", {}, 0, false},
        {"shorter than the header", Bytes(10, 0x03), 0, false},
        {"header only", sessionBytes(header(0), {}), 0, false},
        {"header only but a length", sessionBytes(header(8), {}), 0, true},
        {"short header claiming a length", shortHeader, 0, true},
        {"odd body beyond the length", sessionBytes(header(100), patternLog(9)), 8, true},
        {"largest length, tiny body", sessionBytes(header(INT32_MAX), body), 10, true},
        {"garbage magic is loaded all the same", garbageMagic, 4, false},
    };
    for (const Case &c : cases) {
        writeAll(path("h.VEX"), c.file);
        TestSink sink;
        const LoadResult result = loadSession(path("h.VEX"), sink);
        ASSERT_EQ(result.status, LoadStatus::Ok) << c.what;
        EXPECT_EQ(result.loadedLength, c.loaded) << c.what;
        EXPECT_EQ(sink.length, c.loaded) << c.what;
        EXPECT_EQ(result.bodyShort, c.bodyShort) << c.what;
        EXPECT_FALSE(result.cut) << c.what;
        // Room is made for the bytes in the file and not for the stored length, so even INT32_MAX
        // with a body of 10 bytes stays within the first step.
        EXPECT_EQ(sink.grows, 0) << c.what; // nothing grown for bytes that are not there
        EXPECT_TRUE(sink.untouchedBeyondSize()) << c.what;
        // Some of these files end before byte 1096, and an iterator to that position would lie
        // outside them.
        if (c.loaded > 0) {
            const Bytes expected(c.file.begin() + 1096, c.file.begin() + 1096 + c.loaded);
            EXPECT_EQ(sink.loaded(), expected) << c.what;
        }
    }
}

TEST_F(SessionFile, AShortOrEmptyFileSelectsTheZeroSettings) {
    writeAll(path("z.VEX"), {});
    TestSink sink;
    const LoadResult result = loadSession(path("z.VEX"), sink);
    ASSERT_EQ(result.status, LoadStatus::Ok);
    EXPECT_EQ(result.settings.portIndex, 0);
    EXPECT_EQ(result.settings.thruIndex, 0);
    // A stored 0 means Hex for the send mode but Bin for the cell format, so these two are not the
    // defaults one might expect.
    EXPECT_EQ(result.settings.sendMode, SendMode::Hex);
    EXPECT_EQ(result.settings.cellFormat, CellFormat::Bin);
    EXPECT_FALSE(result.settings.showAscii);
    EXPECT_EQ(sink.length, 0);
}

TEST_F(SessionFile, StoredValuesOutsideTheirRangesArePassedOnOrMapped) {
    SessionHeader h = newSessionHeader();
    // Index values come back exactly as stored, even 99 or -1, so whoever uses them has to check
    // the range. The three fields with a fixed set of meanings are mapped instead.
    h.PortIndex = 99;
    h.BaudIndex = -1;
    h.DataBitsIndex = 2;
    h.ParityIndex = INT32_MIN;
    h.HandshakeIndex = 6;
    h.ThruIndex = 9;
    h.SendMode = 7;           // not 0: ASCII
    h.CellFormat = -3;        // neither 1 nor 2: binary
    h.ShowASCII = 0x01010100; // only the first byte counts: off
    writeAll(path("i.VEX"), sessionBytes(h, {}));
    TestSink sink;
    const SessionSettings s = loadSession(path("i.VEX"), sink).settings;
    EXPECT_EQ(s.portIndex, 99);
    EXPECT_EQ(s.baudIndex, -1);
    EXPECT_EQ(s.dataBitsIndex, 2);
    EXPECT_EQ(s.parityIndex, INT32_MIN);
    EXPECT_EQ(s.handshakeIndex, 6);
    EXPECT_EQ(s.thruIndex, 9);
    EXPECT_EQ(s.sendMode, SendMode::Ascii);
    EXPECT_EQ(s.cellFormat, CellFormat::Bin);
    EXPECT_FALSE(s.showAscii);

    // The first byte in the file is FF, and any value other than 0 there counts as on.
    h.ShowASCII = 0x000000FF;
    h.CellFormat = 2;
    writeAll(path("i.VEX"), sessionBytes(h, {}));
    const SessionSettings t = loadSession(path("i.VEX"), sink).settings;
    EXPECT_TRUE(t.showAscii);
    EXPECT_EQ(t.cellFormat, CellFormat::Dec);
}

TEST_F(SessionFile, ALogLargerThanTheLargestLogLoadsWhatFitsAndSaysSo) {
    const std::int32_t limit = 2 * kLogStep;
    const Bytes log = patternLog(3 * kLogStep);
    ASSERT_TRUE(saveSession(path("big.VEX"), {}, LogView{log.data(), 3 * kLogStep}).ok());
    // Allows one growth, to 128000 bytes, for a log of 192000.
    TestSink sink(limit);
    const LoadResult result = loadSession(path("big.VEX"), sink);
    ASSERT_EQ(result.status, LoadStatus::Ok);
    EXPECT_TRUE(result.cut);
    // The file did hold every byte it promised. bodyShort speaks of the file, cut of the room in
    // the sink.
    EXPECT_FALSE(result.bodyShort);
    EXPECT_EQ(result.storedLength, 3 * kLogStep);
    // The same spare as a successful growth leaves: more than 256 bytes.
    EXPECT_EQ(result.loadedLength, limit - 258);
    EXPECT_EQ(sink.loaded(), Bytes(log.begin(), log.begin() + (limit - 258)));
    EXPECT_TRUE(sink.untouchedBeyondSize());
}

TEST_F(SessionFile, MissingFileOrFolderCannotBeOpenedAndLeavesTheSinkAlone) {
    // A folder must be reported when opening, like a missing file, and not as a session without
    // content.
    for (const std::string &target : {path("missing.VEX"), dir_.string()}) {
        TestSink sink;
        const LoadResult result = loadSession(target, sink);
        EXPECT_EQ(result.status, LoadStatus::CannotOpen) << target;
        EXPECT_NE(result.errorCode, 0);
        EXPECT_EQ(sink.length, -1); // setLength never called
        // A failed open has to come before any use of the sink, so a log already held there would
        // stay whole.
        EXPECT_EQ(sink.grows, 0);
    }
}

TEST_F(SessionFile, ATargetThatCannotBeCreatedIsReportedAsSuch) {
    const Bytes log = {LogIn, 1};
    fs::create_directory(path("folder.VEX"));
    for (const std::string &target : {path("no-such-folder/x.VEX"), path("folder.VEX")}) {
        const WriteResult result = saveSession(target, {}, LogView{log.data(), 2});
        EXPECT_EQ(result.status, WriteStatus::CannotCreate) << target;
        EXPECT_NE(result.errorCode, 0);
    }
    // The missing parent folder was not created, the folder in the target's place is still there,
    // and no temporary file lies beside it.
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"folder.VEX"});
}

#ifndef _WIN32 // user rights, the file size limit and symbolic links as POSIX has them
// Runs body in a child process that is not privileged (root would pass every permission check),
// exiting with body's result.
template<typename Body> [[noreturn]] void runUnprivileged(Body body) {
    if (::geteuid() == 0) {
        // The group has to change first: once the user is no longer root, the process may not
        // change its group. The code 100 differs from both results of body, so a failure here
        // cannot pass for the expected 0.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            std::_Exit(100);
        }
    }
    std::_Exit(body());
}

TEST_F(SessionFile, AnUnwritableFolderOrFileIsNotReplaced) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Bytes old = {1, 2, 3};
    const fs::path locked = dir_ / "locked";
    fs::create_directory(locked);
    // Written before the folder loses its write right below; afterwards an ordinary user could not
    // add the file.
    writeAll((locked / "old.VEX").string(), old);
    writeAll(path("readonly.VEX"), old);
    // Reading and entering stay allowed, so only creating or replacing an entry in the folder is
    // refused.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    // On POSIX a rename over this file needs rights only on the folder, which is writable. The
    // save therefore has to respect the file's own rights to be refused here.
    fs::permissions(path("readonly.VEX"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir_, fs::perms::all); // the unprivileged child may write beside the files

    const Bytes log = {LogIn, 9};
    auto saveExpectingDenied = [&](const std::string &target) {
        // The target is copied into the returned function, so it does not depend on the argument
        // of this call. The log is taken by reference and lives until the end of the test.
        return [target, &log] {
            const WriteResult r = saveSession(target, {}, LogView{log.data(), 2});
            // Both must match: the failure comes at creation, before any writing, and carries the
            // system's own code for refused access.
            return r.status == WriteStatus::CannotCreate && r.errorCode == EACCES ? 0 : 1;
        };
    };
    EXPECT_EXIT(runUnprivileged(saveExpectingDenied((locked / "new.VEX").string())),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(runUnprivileged(saveExpectingDenied((locked / "old.VEX").string())),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(runUnprivileged(saveExpectingDenied(path("readonly.VEX"))),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readAll((locked / "old.VEX").string()), old);
    EXPECT_EQ(readAll(path("readonly.VEX")), old);
    EXPECT_FALSE(fs::exists(locked / "new.VEX"));
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"locked", "readonly.VEX"}));
}

TEST_F(SessionFile, AShortWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Bytes old = {1, 2, 3, 4};
    writeAll(path("full.VEX"), old);
    const Bytes log = patternLog(200000);
    const std::string target = path("full.VEX");
    // The file size limit stands in for a full disk: the header fits, the log does not.
    auto saveAgainstTheLimit = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        // Between the 1096 bytes of the header and the 201096 of the whole file, so the failure
        // comes in the middle of the log.
        const rlimit limit{5000, 5000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const WriteResult r = saveSession(target, {}, LogView{log.data(), 200000});
        // The code of the failed write must reach the caller unchanged, not replaced by one from a
        // later clean-up.
        std::_Exit(r.status == WriteStatus::WriteFailed && r.errorCode == EFBIG ? 0 : 1);
    };
    EXPECT_EXIT(saveAgainstTheLimit(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readAll(target), old);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"full.VEX"});
}

TEST_F(SessionFile, ALinkedTargetIsReplacedThroughTheLink) {
    const Bytes log = {LogOut, 5};
    writeAll(path("real.VEX"), {9});
    fs::create_symlink(path("real.VEX"), path("link.VEX"));
    ASSERT_TRUE(saveSession(path("link.VEX"), {}, LogView{log.data(), 2}).ok());
    // A rename onto the link's own name would have turned the link into a plain file and left
    // real.VEX with its single byte.
    EXPECT_TRUE(fs::is_symlink(path("link.VEX")));
    EXPECT_EQ(readAll(path("real.VEX")).size(), 1098U);
}

#endif

// A session saved from one capture log and loaded into a bare CaptureLog, as the tools read one.
TEST_F(SessionFile, ALoadedSessionFillsACaptureLog) {
    Bytes log(200000);
    for (std::size_t i = 0; i < log.size(); i += 2) {
        // i moves in steps of two, so a multiple of 6 is every third entry. The data byte is the
        // entry number cut to eight bits.
        log[i] = i % 6 == 0 ? LogOut : LogIn;
        log[i + 1] = static_cast<std::uint8_t>(i / 2);
    }
    SessionSettings settings;
    settings.portIndex = 4;
    ASSERT_TRUE(saveSession(path("c.VEX"), settings, LogView{log.data(), 200000}).ok());

    CaptureLog storage;
    // The growth checked further down is counted from this one step.
    ASSERT_EQ(storage.size(), kLogStep);
    const LoadResult result = loadSession(path("c.VEX"), storage);
    ASSERT_EQ(result.status, LoadStatus::Ok);
    EXPECT_EQ(result.settings.portIndex, 4);

    const LogView view = storage.view();
    ASSERT_EQ(view.length, 200000);
    EXPECT_EQ(storage.size(), 4 * kLogStep); // 256000 - 256 > 200000 after three steps
    EXPECT_EQ(Bytes(view.data, view.data + view.length), log);
}

} // namespace
} // namespace vexlor

namespace vexlor {
namespace {

// A progress callback that records what it hears and answers false from its stopAt-th call on
// (counting from 0; -1: never).
struct ProgressProbe {
    explicit ProgressProbe(int stop = -1)
        : stopAt(stop) {}
    int stopAt;
    std::vector<std::int64_t> done;
    // Stays -1 when the callback is never called.
    std::int64_t total = -1;
    FileProgress callback() {
        // Keeps a pointer to the probe, so the probe has to stay in place for as long as the
        // callback may be called.
        return [this](std::int64_t d, std::int64_t t) {
            done.push_back(d);
            total = t;
            // The call is recorded before it is judged, so the size is already one higher than the
            // number of the call. With stopAt 2 the calls 0 and 1 go on at sizes 1 and 2, and call
            // 2 stops at size 3.
            return stopAt < 0 || static_cast<int>(done.size()) <= stopAt;
        };
    }
};

TEST_F(SessionFile, SaveWithProgressHearsOfEachBlockAndAStopKeepsTheOldFile) {
    // 10 MB of log: blocks of 4 MB give calls at 0, 4 MB and 8 MB, then one before the commit.
    const std::int32_t length = 10 * 1024 * 1024;
    Bytes log(static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < log.size(); ++i) {
        log[i] = static_cast<std::uint8_t>(i % 2 == 0 ? LogIn : i * 7);
    }
    const LogView view{log.data(), length};
    const Bytes old = {'o', 'l', 'd'};
    const std::int64_t block = 4 * 1024 * 1024;

    ProgressProbe whole;
    writeAll(path("s.VEX"), old);
    ASSERT_TRUE(saveSession(path("s.VEX"), {}, view, whole.callback()).ok());
    // Progress counts bytes of the log without the header: 0, 4194304, 8388608 and 10485760. The
    // last block is only 2 MB, and the final call comes after it.
    EXPECT_EQ(whole.done, (std::vector<std::int64_t>{0, block, 2 * block, length}));
    EXPECT_EQ(whole.total, length);
    const Bytes saved = readAll(path("s.VEX"));
    ASSERT_EQ(saved.size(), kSessionHeaderSize + log.size());
    EXPECT_TRUE(std::equal(log.begin(), log.end(), saved.begin() + kSessionHeaderSize));

    for (const int stopAt : {0, 1, 2, 3}) { // before each block, and before the commit
        SCOPED_TRACE(stopAt);
        // Puts the old content back for each pass, since the complete save above has replaced it.
        writeAll(path("s.VEX"), old);
        ProgressProbe probe(stopAt);
        const WriteResult result = saveSession(path("s.VEX"), {}, view, probe.callback());
        // The last stop comes with all blocks written, and even then the save has to be given up
        // and the old file kept.
        EXPECT_EQ(result.status, WriteStatus::Cancelled);
        EXPECT_EQ(readAll(path("s.VEX")), old);
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"s.VEX"}); // no temporary left
    }
}

TEST_F(SessionFile, LoadStoppedByItsProgressLeavesAnEmptyLog) {
    const Bytes body = test::mixedLog(5000);
    writeAll(path("l.VEX"), test::sessionFileBytes(sessionHeaderFor({}, 10000), body));

    ProgressProbe whole;
    TestSink all;
    const LoadResult loaded = loadSession(path("l.VEX"), all, whole.callback());
    EXPECT_FALSE(loaded.cancelled);
    EXPECT_EQ(all.loaded(), body);
    // 10000 bytes fit into one block, so there is a single call, made before anything is read.
    // Unlike a save, a load makes no further call at the end.
    EXPECT_EQ(whole.done, std::vector<std::int64_t>{0});
    EXPECT_EQ(whole.total, 10000);

    ProgressProbe stop(0);
    TestSink none;
    const LoadResult cancelled = loadSession(path("l.VEX"), none, stop.callback());
    EXPECT_TRUE(cancelled.cancelled);
    // 0 and not -1: a stopped load does call setLength, so the sink does not go on showing an
    // earlier length.
    EXPECT_EQ(none.length, 0);
    EXPECT_TRUE(none.untouchedBeyondSize());
}

} // namespace
} // namespace vexlor
