/*
 * Finds an item by scanning in stored order, so the first of several equal names wins.
 */
#include "sequence/sequence_set.h"

namespace vexlor {

const SendItem *SequenceSet::find(std::string_view name) const {
    for (const SendItem &item : items) {
        if (item.name == name) {
            return &item;
        }
    }
    return nullptr;
}

} // namespace vexlor
