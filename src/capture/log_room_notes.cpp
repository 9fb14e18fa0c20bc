/*
 * Turns the room the log and its times obtained, and the thread's start result, into sentences,
 * without changing any of them. A log of size zero is reported by logRoomNote alone, so showing
 * both log notes tells it once.
 */
#include "capture/log_room_notes.h"

namespace vexlor {

std::string logRoomNote(const CaptureLog &log) {
    if (log.size() == 0) {
        return "no memory could be reserved for the capture log: nothing can be recorded. This "
               "process may not reserve more address space";
    }
    if (!log.reduced()) {
        return {};
    }
    // An entry takes two bytes, tag and data, hence the halving: the usual 2147456000 bytes hold
    // 1073728000 entries.
    return "the capture log can grow to " + std::to_string(log.maxSize()) + " bytes (" +
           std::to_string(log.maxSize() / 2) + " entries) here, not " +
           std::to_string(kMaxLogSize) + ": this process may not reserve more address space";
}

std::string stampRoomNote(const CaptureLog &log) {
    if (log.size() == 0) {
        return {}; // the log's own note says it all
    }
    // Comes before the reduced check, so that absent times get their own sentence instead of a
    // chunk count.
    if (!log.stampsAvailable()) {
        return "no memory could be reserved for the capture times: the capture has no times. "
               "This process may not reserve more address space";
    }
    if (!log.stampsReduced()) {
        return {};
    }
    // Measured against this log's own maxSize(), not kMaxLogSize: one stamp per entry is full room
    // even when the log is reduced.
    return "the capture times have room for " + std::to_string(log.stampTable().maxStamps()) +
           " chunks here, not " + std::to_string(log.maxSize() / 2) +
           ": this process may not reserve more address space. Later chunks take the last time";
}

std::string captureThreadNote(const TSerial &serial) {
    // startError() is read only once started() is false.
    if (serial.started()) {
        return {};
    }
    return "the capture cannot start: the system refused to create its thread (" +
           serial.startError().message() + ", system error code " +
           std::to_string(serial.startError().value()) +
           "). Nothing can be recorded; this process may not reserve more address space or "
           "start more threads";
}

} // namespace vexlor
