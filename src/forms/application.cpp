#include "forms/application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>

namespace vexlor::forms {

namespace {

QString &titleStore() {
    static QString title;
    return title;
}

QString &helpFileStore() {
    static QString path;
    return path;
}

} // namespace

// Kept apart from Qt's application display name: Qt appends that name to the title of every
// top-level window, so each box would read "Confirmation - Vexlor2000". The title names the
// program where the user needs it (boxes without a caption of their own, the about box).
void setApplicationTitle(const QString &title) {
    titleStore() = title;
}

QString applicationTitle() {
    return titleStore();
}

void setHelpFile(const QString &path) {
    helpFileStore() = path;
}

QString helpFile() {
    return helpFileStore();
}

QString helpFileForExecutable(const QString &executablePath) {
    // Only the file name's own extension is replaced: "/opt/v2.0/vexlor" gains ".HLP".
    const qsizetype slash = std::max(executablePath.lastIndexOf(QLatin1Char('/')),
                                     executablePath.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = executablePath.lastIndexOf(QLatin1Char('.'));
    if (dot > slash) {
        return executablePath.left(dot) + QStringLiteral(".HLP");
    }
    return executablePath + QStringLiteral(".HLP");
}

void processMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void setBusyCursor(bool busy) {
    if (busy) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        QApplication::restoreOverrideCursor();
    }
}

std::uint32_t tickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

} // namespace vexlor::forms
