#pragma once
// The file system calls under a growing session file (growing_save.h): one file written at
// given offsets and flushed to the disk on request, then renamed over its target or removed;
// and the folders where a whole copy goes when the target cannot take it.
//
// Every call reports failure in errno terms (ENOSPC for a full disk, EACCES for a refusal), so
// that the messages name the reason alike on every platform (fileErrorText()).
// Not thread-safe; one object writes one file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexlor::cli {

class GrowingFile {
public:
    GrowingFile() = default;
    ~GrowingFile(); // closes the file, if open; the file stays on disk
    GrowingFile(const GrowingFile &) = delete;
    GrowingFile &operator=(const GrowingFile &) = delete;

    // Creates path (emptied if it exists) for writing. Returns 0 or the errno.
    int create(const std::string &path);
    // Writes all size bytes at offset. Returns 0 or the errno (ENOSPC for a write that makes
    // no progress).
    int writeAt(const void *data, std::size_t size, long long offset);
    // The same, for bytes that will not be read back soon: where the system and the file system
    // allow it, the whole blocks of the range go to the disk past the system's cache (through
    // a buffer of this object's, as they must start at an aligned address), and only the partial
    // blocks at either end through the cache, as writeAt does. A growing file's cache would
    // otherwise take fresh memory for every stretch it is written in. Where that cannot be had,
    // or the file system refuses it, all of it goes as with writeAt. The bytes are on the disk
    // after the next flush() in either case.
    int writeUncachedAt(const void *data, std::size_t size, long long offset);
    // Puts what was written on the disk (the data, and the file's size with it). Returns 0 or
    // the errno.
    int flush();
    // Tells the system that the bytes in [offset, offset + size), written and flushed, will not be
    // read again, so the memory caching them can go back to it at once. A hint: nothing fails, and
    // the bytes stay in the file. A growing file that keeps them cached takes fresh memory for
    // every new stretch, which under a hypervisor costs more than the write itself; let go, the
    // same memory serves the next stretch. Only the pages wholly inside the range go: the page
    // the range starts in (a header rewritten in place) and the one it ends in (where the next
    // write goes on) stay cached, so that neither write has to read them back first.
    void release(long long offset, std::size_t size);
    // Closes the file. Returns 0 or the errno of the close (a late write error).
    int close();
    bool isOpen() const { return handle_ != -1; }

private:
    std::intptr_t handle_ = -1; // a descriptor on POSIX, a HANDLE on Windows (-1: none)
    // POSIX: a second descriptor of the file that writes past the cache (-1: none, or refused),
    // and the aligned buffer its writes go through.
    int uncached_ = -1;
    std::vector<std::uint8_t> bounce_;
};

// Renames from over to, replacing an existing file in one step. Returns 0 or the errno.
int renameOver(const std::string &from, const std::string &to);

// Removes path. Returns 0 or the errno.
int removeFile(const std::string &path);

// Where a whole copy of a capture goes when its own target cannot take it, in order: a temporary
// folder first (often another file system), then the home folder. POSIX: $TMPDIR (or /tmp),
// $HOME; Windows: the user's temporary folder (TMP, TEMP), %USERPROFILE%.
std::vector<std::string> fallbackFolders();

// This process's id, which keeps the names of fallback copies of parallel captures apart.
long currentProcessId();

} // namespace vexlor::cli
