#pragma once
// The bytes of a session file's trailer, read in bounded pieces.
//
// A trailer states its own length and counts, and a crafted file can state anything: a length of
// gigabytes over a sparse hole, counts of billions. Nothing here allocates by what the bytes say.
// A TrailerBytes is a window on the trailer (a file region or a buffer) read at 64-bit offsets;
// a TrailerCursor walks a range of it through a fixed buffer, so a reader holds at most
// kTrailerBlock bytes of the trailer at a time however long it is. Checksums go over a range the
// same way.
//
// Failures are sticky: once a read of a cursor has failed (past its range, or the file would not
// give the bytes) every later read fails too, and the caller checks once at the end of a record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace vexlor {

inline constexpr std::size_t kTrailerBlock = 64 * 1024;

class TrailerBytes {
public:
    virtual ~TrailerBytes() = default;
    // Bytes in the trailer: all that follows the log.
    virtual std::uint64_t size() const = 0;
    // Copies count bytes from offset at into to; false when they are not all there.
    virtual bool read(std::uint64_t at, std::uint8_t *to, std::size_t count) = 0;
};

// A trailer in memory (a decoder's input, the tests, the fuzz targets).
class MemoryTrailerBytes final : public TrailerBytes {
public:
    MemoryTrailerBytes(const std::uint8_t *bytes, std::size_t size)
        : bytes_(bytes)
        , size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t at, std::uint8_t *to, std::size_t count) override;

private:
    const std::uint8_t *bytes_;
    std::size_t size_;
};

// The bytes of the file at path from offset `from` to its end. A file that cannot be opened, or
// that ends before `from`, has none.
class FileTrailerBytes final : public TrailerBytes {
public:
    FileTrailerBytes(const std::string &path, std::uint64_t from);
    ~FileTrailerBytes() override;
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t at, std::uint8_t *to, std::size_t count) override;

private:
    std::unique_ptr<std::ifstream> file_;
    std::uint64_t from_ = 0;
    std::uint64_t size_ = 0;
};

// CRC-32 as in zip and PNG, of the bytes [at, at + count) of bytes, read block by block; false
// when they cannot be read.
bool trailerCrc32(TrailerBytes &bytes, std::uint64_t at, std::uint64_t count, std::uint32_t &crc);

// CRC-32 of a buffer, to continue with crc32Update from crc32Start().
std::uint32_t crc32Start();
std::uint32_t crc32Update(std::uint32_t state, const std::uint8_t *bytes, std::size_t size);
std::uint32_t crc32Finish(std::uint32_t state);

// Reads little-endian integers, LEB128 varints and single bytes from [at, end) of a trailer.
class TrailerCursor {
public:
    TrailerCursor(TrailerBytes &bytes, std::uint64_t at, std::uint64_t end);
    bool unsignedLe(std::uint64_t &value, int size);
    bool varint(std::uint64_t &value); // at most ten bytes
    bool byte(std::uint8_t &value);
    std::uint64_t left() const { return end_ - at_; } // bytes of the range not yet read
    bool failed() const { return failed_; }

private:
    bool fill();

    TrailerBytes &bytes_;
    std::uint64_t at_;  // offset of the next byte to hand out
    std::uint64_t end_; // end of the range
    std::array<std::uint8_t, kTrailerBlock> buffer_{};
    std::uint64_t bufferAt_ = 0; // offset of buffer_[0]
    std::size_t bufferSize_ = 0;
    bool failed_ = false;
};

} // namespace vexlor
