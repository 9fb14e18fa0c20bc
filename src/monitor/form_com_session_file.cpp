// The monitor window's session file: SaveToFile and LoadFromFile.
//
// Saving does not close the session. The stored log never moves and entries below a published
// length never change, so the file gets the log as it stood when the save began (one view()),
// while the capture loop goes on appending and forwarding: bytes that arrive during a save are
// captured, the thru link keeps running, and Active, the panels and the ports stay as they are.
// The core writes through a temporary file that replaces the target only once every byte is on
// the disk, so a failed save leaves the old file, the caption and FileName as they were.
//
// Loading closes the session first (the log is replaced, which only the quiescent loop allows)
// and leaves it closed; the user activates the restored settings.
//
// Both run their file work on a worker thread (runWithProgress): the window keeps painting and
// the other windows keep capturing, and a save or load that takes longer than half a second
// shows a progress box whose Cancel leaves the old file (save) or an empty log (load). The wait
// holds the user's input back until the modal box shows, so none of the window's own commands
// runs meanwhile.

#include "monitor/form_com.h"

#include "capture/serial.h"
#include "components/real_scroll_bar.h"
#include "decode/session_view_rules.h"
#include "forms/application.h"
#include "forms/combo_box.h"
#include "forms/dialogs.h"
#include "forms/progress_task.h"
#include "forms/toolbar_button.h"
#include "monitor/log_view.h"
#include "monitor/port_directory.h"
#include "sessionfile/session_file.h"
#include "sessionfile/session_store.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalBlocker>

#include <cstdio>

namespace vexlor {

namespace {

std::string localPath(const QString &path) {
    return QFile::encodeName(path).toStdString();
}

// The file-name part of a path: everything after its last separator, extension included.
QString fileNamePart(const QString &path) {
    return QFileInfo(path).fileName();
}

// Whether the file can be opened for reading now; a folder cannot.
bool canOpenForReading(const QString &path, const std::string &local) {
    if (QFileInfo(path).isDir()) {
        return false;
    }
    std::FILE *file = std::fopen(local.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

// Selects index from code, running no change handler; an index outside the items leaves the
// box without a selection, which the port session treats by its rows for any other index.
void selectStored(forms::TComboBox *box, std::int32_t index) {
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(index >= 0 && index < box->count() ? static_cast<int>(index) : -1);
}

} // namespace

SessionSettings TFormCom::sessionSettings() const {
    SessionSettings settings;
    setPortSelection(settings, selection());
    settings.sendMode =
        ButtonSendHex->downState() ? vexlor::SendMode::Hex : vexlor::SendMode::Ascii;
    settings.showAscii = ButtonASCII->downState();
    settings.cellFormat = displayFormat();
    return settings;
}

void TFormCom::applySessionSettings(const SessionSettings &stored) {
    const PortSelection ports = portSelectionOf(stored);
    selectStored(ComboPort, ports.port);
    selectStored(ComboBaud, ports.baud);
    selectStored(ComboData, ports.dataBits);
    selectStored(ComboParity, ports.parity);
    selectStored(ComboHS, ports.handshake);
    SetSendMode(stored.sendMode);
    // A thru port equal to the monitored port is taken without ComboThruChange's message. A
    // file's thru choice is one of the nine; the virtual port's path is not kept in a file, so
    // its item is no choice a file can make.
    selectStored(ComboThru, ports.thru == kVirtualThruItem ? -1 : ports.thru);

    // Down states from code run no click handler, so the display-format command does not run.
    ButtonASCII->setDownState(stored.showAscii);
    switch (stored.cellFormat) {
    case CellFormat::Hex:
        ButtonHex->setDownState(true);
        break;
    case CellFormat::Dec:
        ButtonDec->setDownState(true);
        break;
    case CellFormat::Bin:
        ButtonBin->setDownState(true);
        break;
    }
    MenuViewHex->setChecked(ButtonHex->downState());
    MenuViewDec->setChecked(ButtonDec->downState());
    MenuViewBin->setChecked(ButtonBin->downState());
    MenuViewASCII->setChecked(ButtonASCII->downState());
}

bool TFormCom::SaveToFile(const QString &path) {
    // The caption and the log may change here, outside any tick: show them when done.
    const auto showAfter = qScopeGuard([this] { tick_->wake(); });
    const SessionSettings settings = sessionSettings();
    const StoredViewRules viewRules = storedViewRulesOf(SessionViewRules{framing_.rule, decoder_});

    // The log as it stands now; the capture loop appends behind this length meanwhile. Its
    // times are taken after it: every entry below the length has its time by then.
    const LogView log = SerialThread().view();
    const StampView stamps = SerialThread().stamps();
    const std::string file = localPath(path);
    const SequenceKeeps keeps = sequencesToStore();
    WriteResult written;
    forms::runWithProgress(this, QStringLiteral("Saving \"%1\"...").arg(fileNamePart(path)),
                           [&](const FileProgress &progress) {
                               written = saveSessionFile(file, settings, log, stamps, viewRules,
                                                         keeps, progress);
                           });

    if (written.status == WriteStatus::Cancelled) {
        return false; // the user's choice: the old file, caption and FileName stay
    }
    if (written.status == WriteStatus::CannotCreate) {
        forms::dialogs().error(this, QStringLiteral("Error creating file \"%1\"!").arg(path));
        return false;
    }
    if (!written.ok()) {
        forms::dialogs().error(
            this, QStringLiteral("Error writing file \"%1\"! (%2) Nothing was saved; an existing "
                                 "file of that name keeps its old content.")
                      .arg(path, QString::fromStdString(fileErrorText(written.errorCode))));
        return false;
    }
    setWindowTitle(fileNamePart(path));
    FileName = path;
    savedLen_ = log.length;
    return true;
}

void TFormCom::LoadFromFile(const QString &path) {
    const auto showAfter = qScopeGuard([this] { tick_->wake(); });
    const std::string file = localPath(path);
    const QString cannotOpen = QStringLiteral("Cannot open file \"%1\"!").arg(path);
    if (!canOpenForReading(path, file)) {
        forms::dialogs().error(this, cannotOpen);
        return;
    }

    ClosePorts();
    forgetFind(); // no search may read the log while the load rewrites it
    haltFraming();
    // Whatever the load's outcome, the log it leaves is framed again: it will not grow.
    const auto frameAfter = qScopeGuard([this] {
        resetLineStates();
        restartFraming(true);
    });

    // Header, room and body in one go, without processing messages: no paint of this window
    // runs while the log is replaced. The reader keeps the log within its storage, even and
    // never longer than the body bytes present, whatever the header claims.
    // The body is written from a worker while this window may paint: the paint must see no
    // entries until the load publishes its length.
    CaptureLog &sink = SerialThread().log();
    sink.setLength(0);
    SessionFileLoad load;
    forms::runWithProgress(
        this, QStringLiteral("Loading \"%1\"...").arg(fileNamePart(path)),
        [&](const FileProgress &progress) { load = loadSessionFile(file, sink, progress); });
    const LoadResult &loaded = load.log;
    if (loaded.cancelled) {
        return; // the window keeps its settings and an empty log
    }
    if (loaded.status != LoadStatus::Ok) {
        // Gone or locked since the check above; the sink has not been touched.
        forms::dialogs().error(this, cannotOpen);
        return;
    }
    applySessionSettings(loaded.settings);
    takeStoredViewRules(load.view, load.times, path); // the framing guard above applies them
    // The times after the log, if the file has them. Damaged ones cost only the times: the log
    // stays loaded and the user is told why it has none. Bytes after the log that are no times
    // at all are passed over in silence, as they always were.
    const TrailerStatus times = load.times;
    if (times != TrailerStatus::Ok && times != TrailerStatus::Absent &&
        times != TrailerStatus::BadMagic) {
        forms::dialogs().notice(
            this, QStringLiteral("The log in \"%1\" was loaded without its times: %2.")
                      .arg(path, QString::fromUtf8(
                                     trailerProblemText(times).data(),
                                     static_cast<qsizetype>(trailerProblemText(times).size()))));
    }

    if (!load.sequences.text.empty()) {
        takeStoredSequences(load.sequences.text, path);
    }
    // The answers' marks of the file, or none: the marks of the log that went go with it.
    replaceAnswerMarks(load.marks.status == TrailerStatus::Ok ? load.marks.entries
                                                              : std::vector<std::int32_t>{});

    setWindowTitle(fileNamePart(path));
    FileName = path;
    savedLen_ = loaded.loadedLength;

    // The view takes the loaded log now, at the end of its range, so that it shows the last
    // page. A tick may already have seen the new length while the progress box processed
    // messages: the view forgets what it saw, so the outcome does not depend on when ticks ran.
    PanelInResize();
    PanelIn->scrollIn()->setPosition(PanelIn->scrollIn()->Max());
    PanelIn->setLastLen(-1);
    refresh();
    PanelIn->paintIn()->repaint();

    if (loaded.cut) {
        forms::dialogs().information(
            this, QStringLiteral("The log in \"%1\" holds %2 bytes, more than a log can hold; only "
                                 "its first %3 bytes were loaded.")
                      .arg(path)
                      .arg(loaded.storedLength)
                      .arg(loaded.loadedLength));
    }
}

} // namespace vexlor
