// The frame's file commands: Open, Save and Save As, and the session file named on the command
// line. The reading and writing itself, with its error boxes, is the monitor window's
// (SaveToFile, LoadFromFile).
//
// No command of a window waits with messages processed, so a load or save never arrives inside
// another command of the window it works on.

#include "frame/form_main.h"

#include "forms/dialogs.h"
#include "forms/settings_store.h"
#include "monitor/form_com.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <utility>

namespace vexlor {

namespace {

const QString kSessionFilter = QStringLiteral("Vexlor files (*.VEX)|*.VEX");
const QString kSessionSuffix = QStringLiteral(".VEX");

// Runs action on form unless the window has closed meanwhile (a dialog before it let the
// window system close it).
void runInWindow(TFormCom *form, const std::function<void(TFormCom &)> &action) {
    if (form != nullptr && !form->isClosed()) {
        action(*form);
    }
}

// Position of the last path separator, or -1.
qsizetype lastSeparator(const QString &path) {
    qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
#ifdef _WIN32
    slash = std::max(slash, path.lastIndexOf(QLatin1Char('\\')));
#endif
    return slash;
}

} // namespace

// --- The command-line file -----------------------------------------------------------------

void TFormMain::readStartFile() {
    OpenAtStart = false;
    if (parameters_.isEmpty()) {
        return;
    }
    // Further parameters are ignored.
    StartFile = parameters_.constFirst();
    if (QFileInfo(StartFile).isFile()) {
        OpenAtStart = true;
        return;
    }
    // The frame is not shown yet: the box comes before it.
    forms::dialogs().error(this, QStringLiteral("File \"%1\" does not exist.").arg(StartFile));
}

void TFormMain::loadStartFile(TFormCom *form) {
    // OpenAtStart is never cleared: every activation loads the file into its new window.
    if (OpenAtStart && form != nullptr) {
        const QString path = StartFile;
        runInWindow(form, [path](TFormCom &target) { target.LoadFromFile(path); });
    }
}

// --- File menu -----------------------------------------------------------------------------

void TFormMain::MenuFileOpenClick() {
    OpenDialog.title = QStringLiteral("Open vexlor file");
    OpenDialog.filter = kSessionFilter;
    OpenDialog.defaultSuffix = kSessionSuffix;
    OpenDialog.fileName.clear();
    OpenDialog.folder = forms::lastFolder(); // where the user last chose a file
    const QString path = forms::dialogs().openFileName(this, OpenDialog);
    if (!path.isEmpty()) {
        forms::rememberFolderOf(path);
        TFormCom *form = createMonitorWindow();
        runInWindow(form, [path](TFormCom &target) { target.LoadFromFile(path); });
    }
    UpdateMenus();
}

void TFormMain::MenuFileSaveClick() {
    TFormCom *form = activeMonitor();
    if (form == nullptr) {
        return;
    }
    if (form->FileName.isEmpty()) {
        MenuFileSaveAsClick();
        return;
    }
    const QString path = form->FileName;
    runInWindow(form, [path](TFormCom &target) { target.SaveToFile(path); });
}

void TFormMain::MenuFileSaveAsClick() {
    TFormCom *form = activeMonitor();
    if (form == nullptr) {
        return;
    }
    SaveDialog.filter = kSessionFilter;
    SaveDialog.defaultSuffix = kSessionSuffix;
    SaveDialog.confirmOverwrite = true;
    if (!form->FileName.isEmpty()) {
        const qsizetype separator = lastSeparator(form->FileName);
        SaveDialog.folder = form->FileName.left(separator + 1);
        SaveDialog.fileName = form->FileName.mid(separator + 1);
    } else {
        SaveDialog.fileName.clear();
        if (SaveDialog.folder.isEmpty()) {
            SaveDialog.folder = forms::lastFolder(); // the first Save As of this run
        }
    }

    QPointer<TFormCom> target(form);
    const QString path = forms::dialogs().saveFileName(this, SaveDialog);
    // The window may have been closed while the dialog was open.
    if (path.isEmpty() || !target || target->isClosed()) {
        return;
    }
    forms::rememberFolderOf(path);
    // Caption and FileName change only through SaveToFile, and only when it succeeds.
    runInWindow(target, [path](TFormCom &window) { window.SaveToFile(path); });
}

} // namespace vexlor
