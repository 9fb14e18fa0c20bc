// The capture loop's mirroring of the modem lines between its two ports, null-modem style: what
// one side sees on CTS drives the other side's RTS, what it sees on DSR the other's DTR.
//
// The outputs are set through the line settings (their DTR and RTS fields), the one way every
// backend has; a line whose field a handshake holds is the handshake's and stays untouched.
// What is set is recorded as the port's line event, as the open records its outputs. The levels
// the inputs have at the open come as changes from off (the ports report them so), so the first
// pass copies them.

#include "capture/serial.h"

#include <optional>

namespace vexlor {
namespace {

struct Output {
    std::uint32_t mask;
    std::uint32_t enable;
    std::uint32_t handshake;
    LineEventKind on;
    LineEventKind off;
};
constexpr Output kRts{lineflag::kRtsControlMask, lineflag::kRtsControlEnable,
                      lineflag::kRtsControlHandshake, LineEventKind::RtsOn, LineEventKind::RtsOff};
constexpr Output kDtr{lineflag::kDtrControlMask, lineflag::kDtrControlEnable,
                      lineflag::kDtrControlHandshake, LineEventKind::DtrOn, LineEventKind::DtrOff};

// The output an input's change drives on the other side, and to which level.
std::optional<std::pair<const Output *, bool>> mirrored(LineEventKind kind) {
    switch (kind) {
    case LineEventKind::CtsOn:
    case LineEventKind::CtsOff:
        return std::pair{&kRts, kind == LineEventKind::CtsOn};
    case LineEventKind::DsrOn:
    case LineEventKind::DsrOff:
        return std::pair{&kDtr, kind == LineEventKind::DsrOn};
    default:
        return std::nullopt;
    }
}

} // namespace

void TSerial::setMirrorLines(bool on) {
    mirror_.store(on);
    wake();
}

void TSerial::mirrorInputs(PortRole from, SerialPort *to, bool apply) {
    if (!mirror_.load() || to == nullptr) {
        return;
    }
    const PortRole toRole = from == PortRole::Monitored ? PortRole::Thru : PortRole::Monitored;
    const std::size_t i = index(toRole);
    if (!to->hasModemOutputs()) {
        if (!mirrorTold_[i]) {
            mirrorTold_[i] = true;
            postEvent(PortStateEvent::MirrorOneWay, toRole, {});
        }
        return;
    }
    if (!apply) {
        return;
    }
    for (const LineReport &report : lineReports_) {
        const auto drive = mirrored(report.kind);
        if (!drive) {
            continue;
        }
        const auto &[output, on] = *drive;
        LineSettings settings;
        if (!to->getLineSettings(settings)) {
            continue; // the port's read tells the loop if it is gone
        }
        const std::uint32_t field = settings.flags & output->mask;
        const std::uint32_t want = on ? output->enable : 0;
        if (field == output->handshake || field == want) {
            continue;
        }
        settings.flags = (settings.flags & ~output->mask) | want;
        if (to->setLineSettings(settings)) {
            log_.noteLineEvent(on ? output->on : output->off, toRole);
        }
    }
}

} // namespace vexlor
