#pragma once
// A range of address space reserved once and made usable front to back in growing steps. The
// base address never changes, so pointers into the committed part stay valid for the life of the
// object. Not thread-safe: one owner commits; others may read what was committed before they
// were told about it (by a release/acquire pair of their own).

#include <cstddef>
#include <cstdint>

namespace vexlor {

class ReservedMemory {
public:
    // Reserves capacity bytes of address space without committing any. On failure base() is null
    // and capacity() is 0.
    explicit ReservedMemory(std::size_t capacity);
    ~ReservedMemory();
    ReservedMemory(const ReservedMemory &) = delete;
    ReservedMemory &operator=(const ReservedMemory &) = delete;

    std::uint8_t *base() const { return base_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t committed() const { return committed_; }

    // Makes the first bytes bytes readable and writable (zero-filled where new). Returns false
    // and changes nothing if bytes exceeds the capacity or the system refuses the memory.
    bool commit(std::size_t bytes);

private:
    std::uint8_t *base_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t committed_ = 0; // bytes, a multiple of the page size
};

} // namespace vexlor
