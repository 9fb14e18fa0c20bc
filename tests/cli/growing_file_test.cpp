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

// Uncached writes split a range into the partial blocks at its ends and the whole blocks between
// them (written through a buffer of limited size): pieces that start and end inside a block, on a
// block's edge, within one block, and one larger than the buffer must all land where they belong,
// after a header written through the cache, as a growing session file writes them.
TEST(GrowingFile, UncachedWritesLandAtTheirOffsetsWhereverThePiecesBeginAndEnd) {
    ScratchDir dir;
    const std::string path = dir.file("uncached.partial.VEX");
    GrowingFile file;
    ASSERT_EQ(file.create(path), 0);
    const std::string header(1096, 'H');
    ASSERT_EQ(file.writeAt(header.data(), header.size(), 0), 0);
    const std::size_t pieces[] = {
        10,                    // inside the header's block
        4096 - 1106,           // up to the first block's edge
        4096,                  // one whole aligned block
        5000,                  // from an edge into the middle of a block
        3,                     // inside one block
        (1u << 20) + 3 * 4096, // more than the buffer, unaligned at both ends
        8192 - 123,            // ends on an edge again
        1,
    };
    std::string expected = header;
    unsigned char next = 0;
    for (const std::size_t size : pieces) {
        SCOPED_TRACE(size);
        std::string piece(size, '\0');
        for (char &c : piece) {
            c = static_cast<char>(next++ % 251);
        }
        ASSERT_EQ(file.writeUncachedAt(piece.data(), piece.size(),
                                       static_cast<long long>(expected.size())),
                  0);
        expected += piece;
    }
    ASSERT_EQ(file.flush(), 0);
    // The header rewritten in place after them, as an update does.
    ASSERT_EQ(file.writeAt("head", 4, 0), 0);
    ASSERT_EQ(file.close(), 0);
    expected.replace(0, 4, "head");
    const std::string written = readFile(path);
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "the file differs from what was written";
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
