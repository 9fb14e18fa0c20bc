// The file calls under a growing session file, on the platform's own file system: writes land at
// their offsets and can be read while the file is open, the rename replaces an existing target,
// and failures come back as the errno the messages name.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/growing_file.h"
#include "cli_test_files.h"

namespace vexlor::cli {
namespace {

using test::readFile;
using test::ScratchDir;
using test::writeFile;

TEST(GrowingFile, WritesLandAtTheirOffsetsAndAReaderSeesThemWhileTheFileIsOpen) {
    ScratchDir dir;
    const std::string path = dir.file("grow.partial.VEX");
    writeFile(path, "old content that must go");
    GrowingFile file;
    ASSERT_EQ(file.create(path), 0);
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(readFile(path), ""); // emptied

    ASSERT_EQ(file.writeAt("HEAD", 4, 0), 0);
    ASSERT_EQ(file.writeAt("body", 4, 8), 0); // past the end: the gap reads as zeros
    ASSERT_EQ(file.flush(), 0);
    EXPECT_EQ(readFile(path), std::string("HEAD\0\0\0\0body", 12));
    ASSERT_EQ(file.writeAt("head", 4, 0), 0); // the header rewritten in place
    ASSERT_EQ(file.flush(), 0);
    EXPECT_EQ(readFile(path), std::string("head\0\0\0\0body", 12));

    EXPECT_EQ(file.close(), 0);
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.close(), 0); // closing twice is harmless
}

TEST(GrowingFile, RenameReplacesAnExistingTargetAndRemoveDeletes) {
    ScratchDir dir;
    const std::string partial = dir.file("cap.partial.VEX");
    const std::string target = dir.file("cap.VEX");
    writeFile(target, "an older capture");
    {
        GrowingFile file;
        ASSERT_EQ(file.create(partial), 0);
        ASSERT_EQ(file.writeAt("new", 3, 0), 0);
        ASSERT_EQ(file.close(), 0);
    }
    ASSERT_EQ(renameOver(partial, target), 0);
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"cap.VEX"});

    EXPECT_EQ(removeFile(target), 0);
    EXPECT_TRUE(dir.entries().empty());
}

TEST(GrowingFile, FailuresComeBackAsErrno) {
    ScratchDir dir;
    GrowingFile file;
    EXPECT_EQ(file.create(dir.file("missing/cap.VEX")), ENOENT);
    EXPECT_FALSE(file.isOpen());
    // Nothing open: nothing to write or flush.
    EXPECT_EQ(file.writeAt("x", 1, 0), EBADF);
    EXPECT_EQ(file.flush(), EBADF);
    EXPECT_EQ(removeFile(dir.file("none")), ENOENT);
    EXPECT_EQ(renameOver(dir.file("none"), dir.file("other")), ENOENT);
}

TEST(GrowingFile, FallbackFoldersStartWithTheTemporaryFolder) {
    const std::vector<std::string> folders = fallbackFolders();
    ASSERT_FALSE(folders.empty());
    // The temporary folder as the C++ library finds it (the same variables, the same order),
    // without a trailing separator, so that "folder/name" is one separator deep.
    std::string temp = std::filesystem::temp_directory_path().string();
    while (temp.size() > 1 && (temp.back() == '/' || temp.back() == '\\')) {
        temp.pop_back();
    }
    EXPECT_EQ(folders.front(), temp);
}

} // namespace
} // namespace vexlor::cli
