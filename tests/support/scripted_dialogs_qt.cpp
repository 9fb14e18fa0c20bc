/*
 * Sets up the single QApplication of a test process and replaces the program's dialogs with
 * recorded, scripted ones. The first qtApp() call points settings at temporary storage and adds a
 * listener that deletes the settings file as each later test starts. Every dialog method goes
 * through record(), which logs the call and runs onShow; those that return an answer then take it
 * from the front of a queue. processEventsUntil() drives the event loop from the calling thread
 * until a condition holds or time runs out.
 */
#include "support/scripted_dialogs_qt.h"

#include "forms/application.h"
#include "forms/settings_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>

#include <gtest/gtest.h>
#include <utility>

namespace vexlor::test {

namespace {

QtMessageHandler previousHandler = nullptr;

// GoogleTest fires OnTestStart before it constructs the fixture, so fixture constructors already
// see the cleared settings.
class SettingsReset final : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { clearSettings(); }
};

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
        // The platform plugin is chosen while QApplication is constructed, so the variable has to
        // be set before that.
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        // QApplication keeps a reference to argc and uses argv for its whole life, so both are
        // static rather than locals of this lambda.
        static int argc = 1;
        static char name[] = "vexlor-test";
        static char *argv[] = {name, nullptr};
        // Deliberately never destroyed: tests may leave windows behind, and Qt's own teardown
        // at exit would race their destructors.
        previousHandler = qInstallMessageHandler(quietHandler);
        auto *created = new QApplication(argc, argv);
        // Settings of this run only, never the user's.
        static QTemporaryDir settingsDir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        forms::setApplicationTitle(QStringLiteral("Vexlor2000"));
        forms::setSettingsFile(testSettingsFile());
        // Every test starts from the defaults, whatever the tests before it chose.
        ::testing::UnitTest::GetInstance()->listeners().Append(new SettingsReset);
        return created;
    }();
    return *app;
}

QString testSettingsFile() {
    // The folder is created on the first call and the path stays the same afterwards, so
    // clearSettings() removes the very file that qtApp() installed.
    static QTemporaryDir folder; // one per test process: parallel test programs stay apart
    return folder.filePath(QStringLiteral("vexlor.ini"));
}

void clearSettings() {
    QFile::remove(testSettingsFile());
}

bool processEventsUntil(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            // The condition is checked once more at the deadline, so a change made during the last
            // round of events still counts as success.
            return done();
        }
        // This returns as soon as no events are pending, and the 20 ms only bounds a busy queue.
        // The short sleep below keeps the wait from spinning. A slow event handler can push the
        // wait past timeoutMs.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

ScriptedDialogs::ScriptedDialogs() {
    forms::setDialogs(this);
}

ScriptedDialogs::~ScriptedDialogs() {
    // The registration is cleared, not handed back to an earlier object, so lifetimes of two
    // instances must not overlap.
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
    // The callback gets this function's own copy, not the element in calls, so it may open further
    // dialogs that grow the vector. Since it runs before the answer is taken, it can also queue
    // the answer for this very box.
    if (onShow) {
        onShow(call);
    }
}

// askStop() and confirm() share this queue in the order shown: after answer(true) and
// answer(false), the first question gets yes, the second no, and a third no again.
bool ScriptedDialogs::nextAnswer() {
    if (answers_.empty()) {
        return false;
    }
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

// Open and save dialogs draw from the same queue, so paths must be scripted in the order the
// dialogs appear, whichever kind they are.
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

namespace {

class ScriptedProgressBox final : public forms::ProgressBox {
public:
    explicit ScriptedProgressBox(ScriptedDialogs &owner)
        : owner_(owner) {}
    void setProgress(std::int64_t done, std::int64_t total) override {
        owner_.progressDone = done;
        owner_.progressTotal = total;
    }
    bool cancelled() override { return owner_.cancelProgress; }

private:
    // The box writes straight into the dialogs object, which therefore has to outlive it. Boxes
    // open together share the same figures and cancel flag.
    ScriptedDialogs &owner_;
};

} // namespace

forms::SaveAnswer ScriptedDialogs::askSave(QWidget *owner, const QString &text) {
    record({DialogCall::AskSave, owner, text, {}, 0});
    if (saveAnswers_.empty()) {
        return forms::SaveAnswer::Discard; // as "No" is for the other questions
    }
    const forms::SaveAnswer answer = saveAnswers_.front();
    saveAnswers_.pop_front();
    return answer;
}

std::unique_ptr<forms::ProgressBox> ScriptedDialogs::progress(QWidget *owner, const QString &text) {
    record({DialogCall::Progress, owner, text, {}, 0});
    return std::make_unique<ScriptedProgressBox>(*this);
}

void ScriptedDialogs::information(QWidget *owner, const QString &text) {
    record({DialogCall::Information, owner, text, {}, 0});
}

QString ScriptedDialogs::askText(QWidget *owner, const QString &caption, const QString &label,
                                 const QString &initial) {
    record({DialogCall::AskText, owner, label, caption, 0});
    // The suggested text is neither recorded nor returned: with no scripted text left, the result
    // is a null string, not the initial value.
    static_cast<void>(initial);
    if (texts_.empty()) {
        return {};
    }
    QString text = texts_.front();
    texts_.pop_front();
    return text;
}

void ScriptedDialogs::notice(QWidget *owner, const QString &text) {
    record({DialogCall::Notice, owner, text, {}, 0});
}

void ScriptedDialogs::about(QWidget *owner, const QString &program, const QString &text) {
    record({DialogCall::About, owner, text, program, 0});
}

QString ScriptedDialogs::openFileName(QWidget *owner, const forms::FileDialogOptions &options) {
    // The options are stored before record() runs, so onShow can read those of the current dialog
    // from fileDialogs.back().
    fileDialogs.push_back(options);
    record({DialogCall::OpenFile, owner, options.title, options.filter, 0});
    return nextFile();
}

QString ScriptedDialogs::saveFileName(QWidget *owner, const forms::FileDialogOptions &options) {
    fileDialogs.push_back(options);
    record({DialogCall::SaveFile, owner, options.title, options.filter, 0});
    return nextFile();
}

void ScriptedDialogs::showHelp(QWidget *owner, const QString &helpFolder, int context) {
    record({DialogCall::Help, owner, {}, helpFolder, context});
}

} // namespace vexlor::test
