#include "monitor/usage_panel.h"

#include "capture/capture_log.h"
#include "capture/log_room_notes.h"
#include "forms/status_bar.h"

#include <QString>

#include <cctype>
#include <cstdio>
#include <utility>

namespace vexlor {

QString UsagePanel::capturedTip(std::int32_t logBytes, std::int32_t logSize) {
    return QStringLiteral("%1 bytes captured; the log uses %2 of its %3 bytes, two per captured "
                          "byte")
        .arg(logBytes / 2)
        .arg(logBytes)
        .arg(logSize);
}

UsagePanel::UsagePanel(forms::TStatusBar &statusBar, int panel, const CaptureLog &log,
                       Notice notice, QObject *parent)
    : QObject(parent)
    , statusBar_(statusBar)
    , panel_(panel)
    , log_(log)
    , notice_(std::move(notice)) {}

void UsagePanel::showNow() {
    shownAt_.invalidate();
    update();
    shownAt_.invalidate();
}

void UsagePanel::update() {
    // Told once per window, with the sentence the command-line tool prints at its start.
    auto tell = [this](bool &told, std::string note) {
        if (!told && !note.empty()) {
            told = true;
            note[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(note[0])));
            notice_(note + ".");
        }
    };
    tell(reducedTold_, logRoomNote(log_));
    // The times' table is reserved after the log and takes what address space is left.
    tell(stampsTold_, stampRoomNote(log_));
    // A full log is said once per capture: nothing more is recorded, forwarding goes on.
    const bool full = log_.full();
    if (full && !fullTold_) {
        fullTold_ = true;
        char text[160];
        std::snprintf(text, sizeof text,
                      "The capture log is full (%d entries): from here on nothing is recorded; "
                      "forwarding goes on.",
                      static_cast<int>(log_.length() / 2));
        notice_(text);
    }
    // The panel shows "%d of %d byte used" of these two numbers, or that the log is full; only
    // this object writes it, so the text shown equals the new one exactly when the numbers and
    // the full state are unchanged.
    const std::int32_t len = log_.length();
    const std::int32_t size = log_.size();
    if (len == lenShown_ && size == sizeShown_ && full == fullShown_) {
        return;
    }
    if (shownAt_.isValid() && shownAt_.elapsed() < kPaceMs) {
        return; // held back for a later tick, or for showNow
    }
    shownAt_.start();
    lenShown_ = len;
    sizeShown_ = size;
    fullShown_ = full;
    char text[64];
    if (full) {
        std::snprintf(text, sizeof text, "Log full: %d byte, not recording", static_cast<int>(len));
    } else {
        std::snprintf(text, sizeof text, "%d of %d byte used", static_cast<int>(len),
                      static_cast<int>(size));
    }
    statusBar_.setPanelText(panel_, QString::fromLatin1(text));
    // The panel counts the log's bytes, two per captured byte (its direction and the byte);
    // the close prompt and the file count captured bytes. The tip says both in one sentence.
    statusBar_.setPanelToolTip(panel_, capturedTip(len, size));
}

} // namespace vexlor
