// vexlor-cli on crafted session files under an address-space limit (as `ulimit -v 1G` sets):
// whatever a file claims after its log (a length of gigabytes over a sparse hole, counts of
// billions, events out of order, dates past the year 9999), info, export and search finish with
// a clear result and never abort. Each run is the built program in a child process of its own
// with the limit set before it starts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>

#include "cli_durable_util.h"
#include "sessionfile/session_file.h"
#include "sessionfile/session_trailer.h"
#include "sessionfile/stamp_trailer.h"
#include "support/limited_run.h"
#include "support/session_test_files.h"

namespace vexlor::test {
namespace {

constexpr rlim_t kLimit = rlim_t{1} << 30;
constexpr std::uint64_t kHole = std::uint64_t{3} << 30;
constexpr std::int32_t kLogLength = 200;

// vexlor-cli with args under the limit; its outputs go through files in dir.
LimitedRun runLimited(const ScratchDir &dir, const std::vector<std::string> &args) {
    return runCliLimited(kLimit, args, dir.file("out.txt"), dir.file("err.txt"));
}

void putField(Bytes &bytes, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t crcOf(const Bytes &bytes, std::size_t at, std::size_t size) {
    return crc32Finish(crc32Update(crc32Start(), bytes.data() + at, size));
}

// A session file: the 100-entry mixed log, then after (a trailer or other bytes), then, when
// hole is not 0, that many bytes of sparse hole.
std::string sessionWith(const ScratchDir &dir, const std::string &name, const Bytes &after,
                        std::uint64_t hole = 0) {
    const std::string path = dir.file(name);
    const Bytes log = mixedLog(kLogLength / 2);
    EXPECT_TRUE(saveSession(path, {}, LogView{log.data(), kLogLength}, after).ok());
    if (hole != 0) {
        std::filesystem::resize_file(path, std::filesystem::file_size(path) + hole);
    }
    return path;
}

StampTrailer fewTimes() {
    StampTrailer times;
    times.originWallMicros = 1'700'000'000'000'000;
    times.stamps = {{0, 0}, {50, 1000}};
    times.events = {
        {0, 0, PortEvent::Opened}, {500, 40, PortEvent::Lost}, {900, 45, PortEvent::Reconnected}};
    return times;
}

// A times section's head as written, then a TIME section that claims the rest of a trailer of
// `length` bytes: the file is then made that long with a hole.
Bytes headClaiming(std::uint64_t length) {
    Bytes bytes = encodeStampTrailer(StampTrailer{}, kLogLength);
    bytes.resize(36 + 12);
    putField(bytes, 20, length, 8);
    putField(bytes, 32, crcOf(bytes, 0, 32), 4);
    putField(bytes, 40, length - 36 - 12 - 4, 8);
    return bytes;
}

// The trailer of fewTimes() with its TIME body changed by change, checksums made to match.
Bytes timesChanged(const std::function<void(Bytes &body)> &change) {
    Bytes bytes = encodeStampTrailer(fewTimes(), kLogLength);
    Bytes body(bytes.begin() + 48, bytes.end() - 4);
    change(body);
    Bytes out(bytes.begin(), bytes.begin() + 48);
    putField(out, 20, 48 + body.size() + 4, 8);
    putField(out, 32, crcOf(out, 0, 32), 4);
    putField(out, 40, body.size(), 8);
    out.insert(out.end(), body.begin(), body.end());
    out.resize(out.size() + 4);
    putField(out, out.size() - 4, crcOf(out, 36, out.size() - 40), 4);
    return out;
}

TEST(CliHostileFiles, CraftedFilesEndWithAClearResultUnderAnAddressSpaceLimit) {
    if (kSanitized) {
        GTEST_SKIP() << "sanitizers reserve their own shadow address space";
    }
    const ScratchDir dir;
    StampTrailer goingBack = fewTimes();
    goingBack.events[1].entry = 45;
    goingBack.events[2].entry = 5; // 0, 45, 5: entries go back
    StampTrailer farOrigin = fewTimes();
    farOrigin.originWallMicros = 9'223'372'036'854'000'000; // the year 294247
    const std::string leftOut = "warning: the times after the log are left out: ";

    struct Case {
        const char *name;
        std::string path;
        std::string warning; // on standard error of every command
    };
    const Case cases[] = {
        {"a 3 GB hole after the log", sessionWith(dir, "hole.VEX", {}, kHole),
         "3221225472 bytes follow the stored log and are ignored"},
        {"a times section claiming 3 GB over a hole",
         sessionWith(dir, "claims.VEX", headClaiming(kHole + 48), kHole),
         leftOut + "the port events are out of order, beyond the log or unknown"},
        {"a count of four billion events",
         sessionWith(dir, "counts.VEX",
                     timesChanged([](Bytes &body) { putField(body, 12, 0xFFFFFFFF, 4); })),
         leftOut + "the port events are out of order, beyond the log or unknown"},
        {"a count of four billion stamps",
         sessionWith(dir, "stamps.VEX",
                     timesChanged([](Bytes &body) { putField(body, 8, 0xFFFFFFFF, 4); })),
         leftOut + "the time stamps are out of order or beyond the log"},
        {"events whose entries go back",
         sessionWith(dir, "back.VEX", encodeStampTrailer(goingBack, kLogLength)),
         leftOut + "the port events are out of order, beyond the log or unknown"},
        {"an origin in the year 294247",
         sessionWith(dir, "far.VEX", encodeStampTrailer(farOrigin, kLogLength)),
         leftOut + "the capture's times lie outside the years 1970 to 9999"},
    };
    for (const Case &c : cases) {
        LimitedRun r = runLimited(dir, {"info", c.path});
        EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
        EXPECT_NE(r.out.find("Log length:   200 bytes, 100 entries"), std::string::npos)
            << c.name << ": " << r.out;
        EXPECT_EQ(r.out.find("Start:"), std::string::npos) << c.name << ": " << r.out;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.name << ": " << r.err;

        r = runLimited(dir, {"export", c.path, "--timestamps", "-o", dir.file("export.TXT")});
        EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("the file holds no times"), std::string::npos) << c.name << r.err;
        EXPECT_NE(readFile(dir.file("export.TXT")).find("<<< 41"), std::string::npos) << c.name;

        r = runLimited(dir, {"search", c.path, "--hex", "41"});
        EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out.rfind("entry 0\n", 0), 0U) << c.name << ": " << r.out;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.name << ": " << r.err;
    }
}

// Lines of text that start with prefix.
std::size_t linesStartingWith(const std::string &text, const std::string &prefix) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        count += text.compare(at, prefix.size(), prefix) == 0 ? 1 : 0;
        at = end + 1;
    }
    return count;
}

TEST(CliHostileFiles, InfoSummarisesALongEventListAndListsItWholeOnlyWhenAsked) {
    if (kSanitized) {
        GTEST_SKIP() << "sanitizers reserve their own shadow address space";
    }
    const ScratchDir dir;
    StampTrailer many;
    many.originWallMicros = 1'700'000'000'000'000;
    constexpr int kEvents = 200'000;
    for (int i = 0; i < kEvents; ++i) {
        many.events.push_back({i, i / 2000, i % 2 == 0 ? PortEvent::Lost : PortEvent::Reconnected});
    }
    const std::string path = sessionWith(dir, "many.VEX", encodeStampTrailer(many, kLogLength));

    LimitedRun r = runLimited(dir, {"info", path});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Events:       200000\n"), std::string::npos) << r.out;
    EXPECT_EQ(linesStartingWith(r.out, "  2023-"), 20U) << r.out;
    EXPECT_NE(r.out.find("\n  ... and 199980 more (\"--events\" lists them all)\n"),
              std::string::npos)
        << r.out;

    r = runLimited(dir, {"info", path, "--events"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(linesStartingWith(r.out, "  2023-"), std::size_t{kEvents});
    EXPECT_EQ(r.out.find("more (\"--events\""), std::string::npos);
    // The last event is the last line.
    const std::string last = "(+00:00:00.199999)  reconnected after 99 entries\n";
    ASSERT_GE(r.out.size(), last.size());
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
}

} // namespace
} // namespace vexlor::test
