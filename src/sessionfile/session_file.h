#pragma once
// Session files: a SessionHeader (1096 bytes) followed by the capture log unchanged, and then,
// when the capture had times, their trailer (stamp_trailer.h), which loadSession does not read.
//
// saveSession writes the log of a LogView, so capture may go on meanwhile: the bytes below the
// view's length never change. loadSession writes into a LogSink and must run while the owner's
// capture loop is quiescent. Both run on the caller's thread and block until done.

#include "capture/capture_log.h"
#include "capture/log_sink.h"
#include "capture/port_config.h"
#include "convert/cell_format.h"
#include "convert/send_mode.h"
#include "sessionfile/file_error.h"
#include "sessionfile/session_header.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vexlor {

// What a session file stores of a window besides its log. The indexes are selector item indexes
// (PortIndex 0 = COM1 ... , ThruIndex 0 = inactive, 1 = COM1 ...). A loaded index is passed on
// exactly as stored, even when it lies outside its selector's items (negative, too large): the
// window then leaves that selector without a selection.
struct SessionSettings {
    std::int32_t portIndex = 0;
    std::int32_t baudIndex = 0;
    std::int32_t dataBitsIndex = 0;
    std::int32_t parityIndex = 0;
    std::int32_t handshakeIndex = 0;
    std::int32_t thruIndex = 0;
    SendMode sendMode = SendMode::Hex;
    CellFormat cellFormat = CellFormat::Hex;
    bool showAscii = true;
};

// The six stored indexes as a selection, and back: the one place the two shapes meet.
PortSelection portSelectionOf(const SessionSettings &settings);
void setPortSelection(SessionSettings &settings, const PortSelection &selection);

// A header for the settings and a log of logLength bytes (magic set, the rest zero).
SessionHeader sessionHeaderFor(const SessionSettings &settings, std::int32_t logLength);
// The settings a header selects: SendMode 0 is Hex, any other value Ascii; CellFormat 1 Hex,
// 2 Dec, any other value Bin; ShowASCII on when its first (lowest) byte is not zero.
SessionSettings sessionSettingsOf(const SessionHeader &header);

// Writes header and log to path through a temporary file that replaces path only when complete
// (see ReplaceFile). CannotCreate: "Error creating file "%s"!"; WriteFailed: the file is not
// written, the old one (if any) is intact. Without progress the log goes in one write; with it,
// in blocks with a call between them (and one before the file is committed), and a false answer
// gives Cancelled with the old file intact.
WriteResult saveSession(const std::string &path, const SessionSettings &settings, LogView log,
                        const FileProgress &progress = {});
// The same, with trailer (the stored times) written after the log; an empty trailer writes none.
WriteResult saveSession(const std::string &path, const SessionSettings &settings, LogView log,
                        const std::vector<std::uint8_t> &trailer,
                        const FileProgress &progress = {});

enum class LoadStatus {
    Ok,
    CannotOpen, // "Cannot open file "%s"!": nothing was read and the sink is untouched
};

struct LoadResult {
    LoadStatus status = LoadStatus::Ok;
    int errorCode = 0; // errno when the file could not be opened
    SessionSettings settings;
    std::int32_t storedLength = 0; // LogLength as stored in the header
    std::int32_t loadedLength = 0; // bytes now in the sink: even, >= 0, <= the body bytes read
    bool bodyShort = false; // the file held fewer body bytes than LogLength: whole entries loaded
    bool cut = false;       // the log did not fit into the largest log; only its start was loaded
    bool cancelled = false; // progress asked to stop: the sink holds an empty log
};

// Reads the header (a file shorter than 1096 bytes leaves the rest zero) and the body into sink.
// Checks no field: magic and indexes are taken as they stand. The stored LogLength is brought
// within limits: negative loads an empty log, odd is rounded down, more than the file holds
// loads the whole entries present, more than the sink can grow to loads what fits (cut). The
// sink grows while size() - 256 <= the length to load, so the loaded log has more than 256
// bytes to spare. Never writes beyond sink.size(). With progress the body is read in blocks with
// a call between them; a false answer empties the sink's log and sets cancelled.
LoadResult loadSession(const std::string &path, LogSink &sink, const FileProgress &progress = {});

} // namespace vexlor
