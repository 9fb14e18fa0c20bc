#pragma once
// How the send line reads its text. The numbers are those stored in the session file.

#include <cstdint>

namespace vexlor {

enum class SendMode : std::int32_t { Hex = 0, Ascii = 1 };

} // namespace vexlor
