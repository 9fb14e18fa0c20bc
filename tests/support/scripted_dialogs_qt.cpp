#include "support/scripted_dialogs_qt.h"

#include "forms/application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <utility>

namespace vexlor::test {

namespace {

QtMessageHandler previousHandler = nullptr;

// The offscreen platform cannot size windows from their hints and says so for every window.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (message.contains(QStringLiteral("does not support propagateSizeHints"))) {
        return;
    }
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    }
}

} // namespace

QApplication &qtApp() {
    static QApplication *app = [] {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        static int argc = 1;
        static char name[] = "vexlor-test";
        static char *argv[] = {name, nullptr};
        // Deliberately never destroyed: tests may leave windows behind, and Qt's own teardown
        // at exit would race their destructors.
        previousHandler = qInstallMessageHandler(quietHandler);
        auto *created = new QApplication(argc, argv);
        forms::setApplicationTitle(QStringLiteral("Vexlor2000"));
        return created;
    }();
    return *app;
}

bool processEventsUntil(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

ScriptedDialogs::ScriptedDialogs() {
    forms::setDialogs(this);
}

ScriptedDialogs::~ScriptedDialogs() {
    forms::setDialogs(nullptr);
}

std::vector<DialogCall> ScriptedDialogs::callsOf(DialogCall::Kind kind) const {
    std::vector<DialogCall> result;
    for (const DialogCall &call : calls) {
        if (call.kind == kind) {
            result.push_back(call);
        }
    }
    return result;
}

void ScriptedDialogs::record(DialogCall call) {
    calls.push_back(call);
    if (onShow) {
        onShow(call);
    }
}

bool ScriptedDialogs::nextAnswer() {
    if (answers_.empty()) {
        return false;
    }
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

QString ScriptedDialogs::nextFile() {
    if (files_.empty()) {
        return {};
    }
    QString path = files_.front();
    files_.pop_front();
    return path;
}

void ScriptedDialogs::error(QWidget *owner, const QString &text) {
    record({DialogCall::Error, owner, text, {}, 0});
}

bool ScriptedDialogs::askStop(QWidget *owner, const QString &text) {
    record({DialogCall::AskStop, owner, text, {}, 0});
    return nextAnswer();
}

bool ScriptedDialogs::confirm(QWidget *owner, const QString &text, const QString &caption) {
    record({DialogCall::Confirm, owner, text, caption, 0});
    return nextAnswer();
}

void ScriptedDialogs::information(QWidget *owner, const QString &text) {
    record({DialogCall::Information, owner, text, {}, 0});
}

void ScriptedDialogs::notice(QWidget *owner, const QString &text) {
    record({DialogCall::Notice, owner, text, {}, 0});
}

void ScriptedDialogs::about(QWidget *owner, const QString &program, const QString &text) {
    record({DialogCall::About, owner, text, program, 0});
}

QString ScriptedDialogs::openFileName(QWidget *owner, const forms::FileDialogOptions &options) {
    fileDialogs.push_back(options);
    record({DialogCall::OpenFile, owner, options.title, options.filter, 0});
    return nextFile();
}

QString ScriptedDialogs::saveFileName(QWidget *owner, const forms::FileDialogOptions &options) {
    fileDialogs.push_back(options);
    record({DialogCall::SaveFile, owner, options.title, options.filter, 0});
    return nextFile();
}

void ScriptedDialogs::showHelp(QWidget *owner, const QString &helpFile, int context) {
    record({DialogCall::Help, owner, {}, helpFile, context});
}

} // namespace vexlor::test
