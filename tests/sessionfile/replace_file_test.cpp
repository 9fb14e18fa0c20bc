/*
 * Checks that a file is replaced in one step: begin names the target, write takes the content, and
 * the target changes at commit alone. Tests work in a folder named after themselves and look at
 * the target's content; where a leftover temporary file could show, they also count the folder's
 * entries.
 */
#include "sessionfile/replace_file.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace vexlor {
namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = fs::temp_directory_path() / (std::string("vexlor-replace-") + info->name());
        // A run that ended before TearDown leaves its folder behind, and old entries would upset
        // the counts.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    static std::string contentOf(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
    }

    fs::path folder_;
};

TEST_F(ReplaceFileTest, TheTargetChangesOnlyAtCommit) {
    const fs::path target = folder_ / "log.vxs";
    { std::ofstream(target, std::ios::binary) << "old"; }
    ReplaceFile file;
    ASSERT_EQ(file.begin(target.string()), 0);
    ASSERT_EQ(file.write("new content", 11), 0);
    EXPECT_EQ(contentOf(target), "old");
    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(contentOf(target), "new content");
    EXPECT_EQ(entries(), 1u); // no temporary file left
}

TEST_F(ReplaceFileTest, ANewFileAppearsOnlyAtCommit) {
    const fs::path target = folder_ / "fresh.vxs";
    ReplaceFile file;
    ASSERT_EQ(file.begin(target.string()), 0);
    ASSERT_EQ(file.write("abc", 3), 0);
    EXPECT_FALSE(fs::exists(target));
    ASSERT_EQ(file.commit(), 0);
    EXPECT_EQ(contentOf(target), "abc");
}

TEST_F(ReplaceFileTest, AbandonedWritesLeaveNothingBehind) {
    const fs::path target = folder_ / "kept.vxs";
    { std::ofstream(target, std::ios::binary) << "kept"; }
    {
        ReplaceFile file;
        ASSERT_EQ(file.begin(target.string()), 0);
        // Leaving this scope without a commit destroys file, which has to drop the written data
        // and spare the target.
        ASSERT_EQ(file.write("lost", 4), 0);
    }
    EXPECT_EQ(contentOf(target), "kept");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(ReplaceFileTest, AFolderIsNoTarget) {
    ReplaceFile file;
    EXPECT_EQ(file.begin(folder_.string()), EISDIR);
    EXPECT_EQ(file.begin(""), ENOENT);
    // A missing parent folder is already refused at begin, before any content is written.
    EXPECT_EQ(file.begin((folder_ / "missing" / "x.vxs").string()), ENOENT);
}

} // namespace
} // namespace vexlor
