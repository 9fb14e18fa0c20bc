#include "forms/application.h"

#include "forms/guide_location.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QThreadPool>

#include <chrono>

namespace vexlor::forms {

namespace {

QString &titleStore() {
    static QString title;
    return title;
}

QString &helpFolderStore() {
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

void limitPaintHelpers() {
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

void setHelpFolder(const QString &path) {
    helpFolderStore() = path;
}

QString helpFolder() {
    return helpFolderStore();
}

QString guideFolderForRunningProgram() {
    const QByteArray argv0 = QFile::encodeName(QCoreApplication::applicationFilePath());
    return QFile::decodeName(QByteArray::fromStdString(guideFolder(argv0.toStdString()).string()));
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
