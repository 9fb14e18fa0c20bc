#pragma once
// What a monitor window holds for its Sequences dock (form_com_sequences.cpp): the set, the file
// it came from, the driver of its repeats and file sends, and the answers the capture thread
// consults. Private to the window's files.

#include "monitor/form_com.h"
#include "sequence/answer_engine.h"
#include "sequence/sequence_driver.h"
#include "sequence/sequence_set.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QTimer;

namespace vexlor {

struct TFormCom::Sequences {
    SequenceSet set;
    QString file; // where the set was loaded from or saved to; empty: none
    std::unique_ptr<SequenceDriver> driver;
    std::shared_ptr<AnswerEngine> answers; // null: no rules
    QTimer *due = nullptr;                 // the driver's next repeat copy or file block
    bool sessionActive = false;            // at the last refresh
    // The log's entries answers marked, ascending: those of a loaded session, then those of
    // the engines since; marksTaken of the current engine's marks are in already.
    std::vector<std::int32_t> marks;
    std::size_t marksTaken = 0;
};

} // namespace vexlor
