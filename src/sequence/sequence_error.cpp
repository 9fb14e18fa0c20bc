#include "sequence/sequence_error.h"

namespace vexlor {

std::string describe(const SequenceError &error) {
    return "at character " + std::to_string(error.position + 1) + ": " + error.reason;
}

} // namespace vexlor
