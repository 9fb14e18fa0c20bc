#include "sequence/sequence_driver.h"

#include "capture/serial.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace vexlor {
namespace {

// The most bytes of a file handed over at a time: one block of the capture thread's queue, so
// that progress and a cancel follow the line closely.
constexpr std::size_t kFileBlockBytes = kSendQueueSize;

} // namespace

SequenceDriver::SequenceDriver(TSerial &serial, SendHandoff &handoff)
    : serial_(serial)
    , handoff_(handoff) {}

SequenceDriver::~SequenceDriver() = default;

SequenceError SequenceDriver::send(const SendItem &item) {
    BytesResult bytes = itemBytes(item);
    if (bytes.error.failed()) {
        return bytes.error;
    }
    sendBytes(bytes.bytes);
    return {};
}

void SequenceDriver::sendBytes(std::span<const std::uint8_t> bytes) {
    handoff_.add(bytes);
    handoff_.feed(serial_);
}

SequenceError SequenceDriver::startRepeat(const SendItem &item, Clock::time_point now) {
    if (item.repeat.everyMs == 0) {
        return {SequenceErrorKind::BadRepeat, 0,
                "the item \"" + item.name + "\" has no repeat interval"};
    }
    BytesResult bytes = itemBytes(item);
    if (bytes.error.failed()) {
        return bytes.error;
    }
    Repeat repeat;
    repeat.bytes = std::move(bytes.bytes);
    repeat.everyMs = item.repeat.everyMs;
    repeat.untilStopped = item.repeat.count == 0;
    repeat.left = item.repeat.count;
    repeat.due = now;
    repeats_.insert_or_assign(item.name, std::move(repeat));
    tick(now);
    return {};
}

void SequenceDriver::stopRepeat(std::string_view name) {
    if (auto found = repeats_.find(name); found != repeats_.end()) {
        repeats_.erase(found);
    }
}

void SequenceDriver::stopAllRepeats() {
    repeats_.clear();
}

bool SequenceDriver::repeating(std::string_view name) const {
    return repeats_.find(name) != repeats_.end();
}

std::uint64_t SequenceDriver::copiesSent(std::string_view name) const {
    const auto found = repeats_.find(name);
    return found == repeats_.end() ? 0 : found->second.sent;
}

bool SequenceDriver::lineFree() const {
    return handoff_.waiting() == 0 && serial_.sendQueueFree();
}

std::string SequenceDriver::startFile(const std::string &path, FileSendOptions options,
                                      Clock::time_point now) {
    if (file_.state == FileSendStatus::State::Sending) {
        return "a file is being sent already (\"" + file_.path + "\")";
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        return "cannot send the file \"" + path + "\": " + error.message();
    }
    fileStream_ = std::ifstream(path, std::ios::binary);
    if (!fileStream_) {
        return "cannot send the file \"" + path + "\": it cannot be opened for reading";
    }
    file_ = {};
    file_.state = FileSendStatus::State::Sending;
    file_.path = path;
    file_.total = size;
    fileOptions_ = options;
    fileDue_ = now;
    tick(now);
    return {};
}

void SequenceDriver::cancelFile() {
    if (file_.state != FileSendStatus::State::Sending) {
        return;
    }
    handoff_.drop();
    fileStream_.close();
    file_.state = FileSendStatus::State::Cancelled;
}

void SequenceDriver::failFile(const std::string &why) {
    fileStream_.close();
    file_.state = FileSendStatus::State::Failed;
    file_.error = "sending the file \"" + file_.path + "\" stopped after " +
                  std::to_string(file_.sent) + " of " + std::to_string(file_.total) +
                  " bytes: " + why;
}

void SequenceDriver::fileStep(Clock::time_point now) {
    if (now < fileDue_ || !lineFree()) {
        return;
    }
    if (file_.sent >= file_.total) {
        fileStream_.close();
        file_.state = FileSendStatus::State::Done;
        return;
    }
    // An open file outlives its name on some systems: a file deleted or replaced meanwhile is
    // told as such rather than sent from a copy nobody can see any more.
    std::error_code error;
    if (!std::filesystem::exists(file_.path, error)) {
        failFile(error ? error.message() : "the file is gone (deleted or moved)");
        return;
    }
    std::uint8_t block[kFileBlockBytes];
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(kFileBlockBytes, file_.total - file_.sent));
    std::size_t got = 0;
    if (fileOptions_.byLines) {
        int c = 0;
        while (got < want && (c = fileStream_.get()) != std::char_traits<char>::eof()) {
            block[got++] = static_cast<std::uint8_t>(c);
            if (c == '\n') {
                break;
            }
        }
    } else {
        fileStream_.read(reinterpret_cast<char *>(block), static_cast<std::streamsize>(want));
        got = static_cast<std::size_t>(fileStream_.gcount());
    }
    if (fileStream_.bad()) {
        failFile("the file cannot be read");
        return;
    }
    if (got == 0) {
        failFile("the file became shorter while it was sent");
        return;
    }
    handoff_.add({block, got});
    handoff_.feed(serial_);
    file_.sent += got;
    const bool blockEnds = !fileOptions_.byLines || block[got - 1] == '\n';
    if (fileOptions_.delayMs != 0 && blockEnds) {
        fileDue_ = now + std::chrono::milliseconds(fileOptions_.delayMs);
    }
}

SequenceDriver::Clock::time_point SequenceDriver::tick(Clock::time_point now) {
    handoff_.feed(serial_);
    // A lost port refuses every send: what waits is dropped by the handoff, and repeats and the
    // file wait for it to come back.
    if (serial_.portLost(PortRole::Monitored)) {
        return now + std::chrono::milliseconds(100);
    }
    if (file_.state == FileSendStatus::State::Sending) {
        fileStep(now);
    }
    auto next = Clock::time_point::max();
    for (auto it = repeats_.begin(); it != repeats_.end();) {
        Repeat &repeat = it->second;
        if (now >= repeat.due && lineFree()) {
            handoff_.add(repeat.bytes);
            handoff_.feed(serial_);
            ++repeat.sent;
            // The next copy an interval after this one; a copy the line made late does not
            // make the next one early.
            repeat.due = std::max(repeat.due + std::chrono::milliseconds(repeat.everyMs),
                                  now + std::chrono::milliseconds(repeat.everyMs / 2));
            if (!repeat.untilStopped && --repeat.left == 0) {
                it = repeats_.erase(it);
                continue;
            }
        }
        next = std::min(next, repeat.due);
        ++it;
    }
    if (file_.state == FileSendStatus::State::Sending && fileDue_ > now) {
        next = std::min(next, fileDue_);
    }
    return next;
}

} // namespace vexlor
