// The monitor window's Export Log and Export Log with Times commands.
//
// The export reads the log below one view() taken as it starts, so the capture loop goes on
// meanwhile and nothing in the window changes. The text is written on a worker thread
// (runWithProgress): the windows keep painting, and an export that takes longer than half a
// second shows a progress box whose Cancel leaves the target as it was. The core writes through a
// temporary file that replaces the target only once every byte is on the disk: a failed export
// leaves no partly written file behind, and an existing file of that name keeps its old content.
// The error box says so and names the kind of error.

#include "monitor/form_com.h"

#include "capture/serial.h"
#include "forms/application.h"
#include "forms/dialogs.h"
#include "forms/progress_task.h"
#include "forms/settings_store.h"
#include "forms/toolbar_button.h"
#include "framing/frame_index.h"
#include "framing/pcapng_export.h"
#include "monitor/export_stamp.h"
#include "sessionfile/export_date_time.h"
#include "sessionfile/log_export.h"

#include <QFile>

namespace vexlor {

namespace {

// The error box of a failed export; a cancelled one says nothing.
void tellExportFailure(QWidget *owner, const QString &path, const WriteResult &written) {
    if (written.ok() || written.status == WriteStatus::Cancelled) {
        return;
    }
    const QString kind = QString::fromStdString(fileErrorText(written.errorCode));
    if (written.status == WriteStatus::CannotCreate) {
        forms::dialogs().error(owner,
                               QStringLiteral("Cannot create file \"%1\": %2.").arg(path, kind));
    } else {
        forms::dialogs().error(owner, QStringLiteral("Error writing file \"%1\": %2. Nothing was "
                                                     "exported; an existing file of that name "
                                                     "keeps its old content.")
                                          .arg(path, kind));
    }
}

} // namespace

void TFormCom::MenuActionExportClick(bool withTimes) {
    forms::FileDialogOptions dialog;
    dialog.title =
        withTimes ? QStringLiteral("Export Log with Times") : QStringLiteral("Export Log");
    dialog.filter = QStringLiteral("Logfile (*.LOG)|*.LOG|Textfile (*.TXT)|*.TXT");
    dialog.defaultSuffix = QStringLiteral("LOG");
    dialog.fileName = ExportFileName;
    if (ExportFileName.isEmpty()) {
        dialog.folder = forms::lastFolder();
    }
    dialog.confirmOverwrite = true;
    const QString path = forms::dialogs().saveFileName(this, dialog);
    if (path.isEmpty()) {
        return;
    }
    ExportFileName = path;
    forms::rememberFolderOf(path);

    ExportSettings settings;
    settings.cellFormat = displayFormat();
    settings.showAscii = ButtonASCII->downState();
    const ExportStamp stamp = exportStampNow();
    settings.date = stamp.date;
    settings.longTime = stamp.longTime;

    // The times are taken after the log view: every entry in it has its time by then.
    const LogView log = SerialThread().view();
    if (withTimes) {
        settings.times = ExportTimes::Absolute;
        settings.stamps = SerialThread().stamps();
        // Local time as it was at the capture's start, daylight saving time included.
        settings.utcOffsetSeconds = utcOffsetSecondsAt(settings.stamps.originWallMicros());
    }
    const std::string file = QFile::encodeName(path).toStdString();
    WriteResult written;
    forms::runWithProgress(this, QStringLiteral("Exporting the log..."),
                           [&](const FileProgress &progress) {
                               written = exportLogToFile(file, log, settings, progress);
                           });
    if (written.ok() || written.status == WriteStatus::Cancelled) {
        return;
    }
    tellExportFailure(this, path, written);
}

void TFormCom::MenuActionExportPcapngClick() {
    forms::FileDialogOptions dialog;
    dialog.title = QStringLiteral("Export as pcapng");
    dialog.filter = QStringLiteral("pcapng (*.pcapng)|*.pcapng");
    dialog.defaultSuffix = QStringLiteral("pcapng");
    dialog.folder = forms::lastFolder();
    dialog.confirmOverwrite = true;
    const QString path = forms::dialogs().saveFileName(this, dialog);
    if (path.isEmpty()) {
        return;
    }
    forms::rememberFolderOf(path);

    // The frames are found again over one view of the log, on the worker: the window's own index
    // may still be catching up with a capture that goes on.
    const LogView log = SerialThread().view();
    const StampView stamps = SerialThread().stamps();
    const PortConfig config = portConfig();
    const FrameRule rule = framing_.rule;
    const std::string file = QFile::encodeName(path).toStdString();
    WriteResult written;
    bool framed = true;
    forms::runWithProgress(
        this, QStringLiteral("Exporting as pcapng..."), [&](const FileProgress &) {
            FrameIndex index(rule, lineTimingOf(config.baudRate, config.dataBits, config.parity));
            framed = index.finish(log, stamps);
            if (framed) {
                written = exportPcapngFile(file, log, index.view(), stamps.originWallMicros(),
                                           pcapngPortOf(config));
            }
        });
    if (!framed) {
        forms::dialogs().error(this, QStringLiteral("Not enough memory for the frames of the log: "
                                                    "nothing was exported."));
        return;
    }
    tellExportFailure(this, path, written);
}

} // namespace vexlor
