/*
 * Turns a trailer into range-checked bytes, and those into integers and checksums. Both sources
 * refuse a range that leaves their window before touching any data, and cursors and checksums
 * reach the bytes only through that virtual read. A cursor loads blocks in fill() and hands them
 * out through byte(), from which the integer readers are built, so one failure flag covers them
 * all.
 */
#include "sessionfile/trailer_bytes.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace vexlor {
namespace {

// Entry n is n after eight shift steps, low bit first. For n = 128, seven plain shifts leave 1 and
// the eighth gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

} // namespace

std::uint32_t crc32Start() {
    return 0xFFFFFFFFU;
}

// The state carries everything between calls, so a range fed in pieces gives the same result as in
// one go, provided the pieces come in order.
std::uint32_t crc32Update(std::uint32_t state, const std::uint8_t *bytes, std::size_t size) {
    static constexpr std::array<std::uint32_t, 256> table = makeCrcTable();
    for (std::size_t i = 0; i < size; ++i) {
        state = table[(state ^ bytes[i]) & 0xFF] ^ (state >> 8);
    }
    return state;
}

std::uint32_t crc32Finish(std::uint32_t state) {
    return state ^ 0xFFFFFFFFU;
}

bool MemoryTrailerBytes::read(std::uint64_t at, std::uint8_t *to, std::size_t count) {
    // Subtracting instead of adding at + count avoids wrap-around, and the first test keeps the
    // subtraction from going below zero. With size_ 10 and at 8, a count of 3 is refused because 3
    // > 2.
    if (at > size_ || count > size_ - at) {
        return false;
    }
    std::memcpy(to, bytes_ + at, count);
    return true;
}

FileTrailerBytes::FileTrailerBytes(const std::string &path, std::uint64_t from)
    : file_(std::make_unique<std::ifstream>(path, std::ios::binary))
    , from_(from) {
    if (!*file_) {
        return;
    }
    // Offsets are streamoff, 64 bits on every platform we build for (long is 32 on Windows).
    file_->seekg(0, std::ios::end);
    const std::streamoff end = file_->tellg();
    // A failed tellg() gives -1, which must be caught before the cast turns it into a huge size.
    if (end < 0 || static_cast<std::uint64_t>(end) <= from) {
        return;
    }
    size_ = static_cast<std::uint64_t>(end) - from;
}

FileTrailerBytes::~FileTrailerBytes() = default;

bool FileTrailerBytes::read(std::uint64_t at, std::uint8_t *to, std::size_t count) {
    if (at > size_ || count > size_ - at) {
        return false;
    }
    // A short read leaves the stream in a failed state that would make every later read fail too.
    file_->clear();
    file_->seekg(static_cast<std::streamoff>(from_ + at), std::ios::beg);
    file_->read(reinterpret_cast<char *>(to), static_cast<std::streamsize>(count));
    return file_->good() && static_cast<std::size_t>(file_->gcount()) == count;
}

bool trailerCrc32(TrailerBytes &bytes, std::uint64_t at, std::uint64_t count, std::uint32_t &crc) {
    // A count of 0 still gets a one-byte block, skips the loop and yields a CRC of 0.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(count, 1), kTrailerBlock)));
    std::uint32_t state = crc32Start();
    for (std::uint64_t done = 0; done < count;) {
        const auto size =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), count - done));
        if (!bytes.read(at + done, block.data(), size)) {
            return false;
        }
        state = crc32Update(state, block.data(), size);
        done += size;
    }
    crc = crc32Finish(state);
    return true;
}

// An end before at becomes an empty range, so left() gives 0 and cannot wrap.
TrailerCursor::TrailerCursor(TrailerBytes &bytes, std::uint64_t at, std::uint64_t end)
    : bytes_(bytes)
    , at_(at)
    , end_(std::max(at, end))
    , bufferAt_(at) {}

bool TrailerCursor::fill() {
    if (failed_ || at_ >= end_) {
        failed_ = true;
        return false;
    }
    bufferAt_ = at_;
    bufferSize_ = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - at_));
    if (!bytes_.read(bufferAt_, buffer_.data(), bufferSize_)) {
        bufferSize_ = 0;
        failed_ = true;
        return false;
    }
    return true;
}

bool TrailerCursor::byte(std::uint8_t &value) {
    if (failed_) {
        return false;
    }
    // bufferSize_ starts at 0, so the first call always loads a block.
    if (at_ < bufferAt_ || at_ >= bufferAt_ + bufferSize_) {
        if (!fill()) {
            return false;
        }
    }
    value = buffer_[static_cast<std::size_t>(at_ - bufferAt_)];
    ++at_;
    return true;
}

// Bytes 0x34 0x12 with size 2 give 0x1234. A size above 8 would shift past the 64 bits.
bool TrailerCursor::unsignedLe(std::uint64_t &value, int size) {
    value = 0;
    for (int i = 0; i < size; ++i) {
        std::uint8_t b = 0;
        if (!byte(b)) {
            return false;
        }
        value |= std::uint64_t{b} << (8 * i);
    }
    return true;
}

bool TrailerCursor::varint(std::uint64_t &value) {
    value = 0;
    // Seven bits per byte, lowest group first: 0xAC 0x02 gives 0x2C + (2 << 7) = 300.
    for (int shift = 0; shift < 64; shift += 7) {
        std::uint8_t b = 0;
        if (!byte(b)) {
            return false;
        }
        value |= std::uint64_t{b & 0x7FU} << shift;
        if ((b & 0x80) == 0) {
            return true;
        }
    }
    failed_ = true; // longer than ten bytes
    return false;
}

} // namespace vexlor
