// The growing session file's use of memory: what an update has put on the disk leaves the page
// cache (mincore tells which pages of the file are cached), except the header's page and the
// page the log goes on in, and the file still holds every byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <linux/magic.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

#include "cli/growing_save.h"
#include "cli_test_files.h"
#include "sessionfile/session_header.h"

namespace vexlor::cli {
namespace {

using test::readFile;
using test::ScratchDir;

// The indexes of the file's pages that are in the page cache; empty when it cannot be told.
std::vector<std::size_t> cachedPages(const std::string &path) {
    std::vector<std::size_t> cached;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return cached;
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Mapping a file brings none of it in: mincore reports the cache as the writes left it.
    void *map = size > 0
                    ? ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0)
                    : MAP_FAILED;
    if (map != MAP_FAILED) {
        std::vector<unsigned char> in((static_cast<std::size_t>(size) + page - 1) / page);
        if (::mincore(map, static_cast<std::size_t>(size), in.data()) == 0) {
            for (std::size_t i = 0; i < in.size(); ++i) {
                if ((in[i] & 1) != 0) {
                    cached.push_back(i);
                }
            }
        }
        ::munmap(map, static_cast<std::size_t>(size));
    }
    ::close(fd);
    return cached;
}

TEST(GrowingSave, WhatAnUpdatePutOnTheDiskLeavesTheCacheButTheHeaderAndTheLastPage) {
    ScratchDir dir;
    struct statfs fs {};
    ASSERT_EQ(::statfs(dir.file("").c_str(), &fs), 0);
    if (fs.f_type == TMPFS_MAGIC) {
        GTEST_SKIP() << "a tmpfs file lives in the cache: it has nothing to release";
    }
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Entries for two updates, each ending inside a page.
    std::vector<std::uint8_t> log(2 * (300000 + 77));
    for (std::size_t i = 0; i < log.size(); ++i) {
        log[i] = static_cast<std::uint8_t>(i % 2 == 0 ? LogIn : i * 7 % 251);
    }
    const std::string vex = dir.file("cap.VEX");
    GrowingSave save(vex, SessionSettings{});
    std::ostringstream err;
    ASSERT_TRUE(save.begin(err)) << err.str();
    // Looked at before anything reads the file, which would bring its pages back.
    for (const std::int32_t length : {2 * 150001, static_cast<std::int32_t>(log.size())}) {
        SCOPED_TRACE(length);
        save.update(LogView{log.data(), length}, err);
        ASSERT_FALSE(save.writeFailed()) << err.str();
        const std::size_t end = kSessionHeaderSize + static_cast<std::size_t>(length);
        const std::vector<std::size_t> expected{0, end / page};
        EXPECT_EQ(cachedPages(save.partialPath()), expected);
    }
    EXPECT_EQ(readFile(save.partialPath()).substr(kSessionHeaderSize),
              std::string(log.begin(), log.end()));
}

} // namespace
} // namespace vexlor::cli
