#pragma once
// SequenceSet: the items and answer rules of one sequence file, as the window's dock and the CLI
// hold them. A plain value; sequence_file.h reads and writes it.

#include "sequence/answer_rule.h"
#include "sequence/send_item.h"

#include <string_view>
#include <vector>

namespace vexlor {

struct SequenceSet {
    std::vector<SendItem> items;
    std::vector<AnswerRule> rules;

    // The item of that name (exact, case-sensitive); null when none.
    const SendItem *find(std::string_view name) const;
    bool operator==(const SequenceSet &) const = default;
};

} // namespace vexlor
