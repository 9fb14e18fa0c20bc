// The monitor window's question before a capture is lost: closing the window (its close box, the
// frame's Exit) while its log holds entries not saved since the last save or load.

#include "monitor/form_com.h"

#include "serialport/port_names.h"

#include "capture/serial.h"
#include "forms/combo_box.h"
#include "forms/dialogs.h"
#include "forms/settings_store.h"

namespace vexlor {

bool TFormCom::hasUnsavedCapture() const {
    // A save or load notes the length it wrote or read; a new log (Clear) starts from 0. The
    // log only grows between those, so any other length holds entries the file lacks.
    const std::int32_t len = SerialThread().view().length;
    return len > 0 && len != savedLen_;
}

QString TFormCom::saveQuestion() const {
    const QString port =
        ComboPort->currentIndex() >= 0
            ? QString::fromStdString(portDisplayName(ComboPort->currentIndex() + 1))
            : QStringLiteral("the port");
    // Bytes as the user counts them: one per entry, received or sent.
    const std::int32_t bytes = SerialThread().view().length / 2;
    return QStringLiteral("Save the capture of %1 (%2 bytes captured) before closing?")
        .arg(port)
        .arg(bytes);
}

bool TFormCom::askToKeepCapture() {
    if (closed_ || closeAnswered_) {
        return true;
    }
    return answerSaveQuestion();
}

bool TFormCom::answerSaveQuestion() {
    if (!hasUnsavedCapture()) {
        return true;
    }
    switch (forms::dialogs().askSave(this, saveQuestion())) {
    case forms::SaveAnswer::Save:
        if (!saveCapture()) {
            return false; // not written (cancelled, failed): the capture stays with its window
        }
        break;
    case forms::SaveAnswer::Discard:
        break;
    case forms::SaveAnswer::Cancel:
        return false;
    }
    return true;
}

bool TFormCom::saveCapture() {
    QString path = FileName;
    if (path.isEmpty()) {
        forms::FileDialogOptions dialog;
        dialog.filter = QStringLiteral("Vexlor files (*.VEX)|*.VEX");
        dialog.defaultSuffix = QStringLiteral(".VEX");
        dialog.folder = forms::lastFolder();
        dialog.confirmOverwrite = true;
        path = forms::dialogs().saveFileName(this, dialog);
        if (path.isEmpty()) {
            return false;
        }
        forms::rememberFolderOf(path);
    }
    return SaveToFile(path);
}

} // namespace vexlor
