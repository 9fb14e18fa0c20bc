#pragma once
// Qt fixtures for widget tests: the one QApplication (offscreen unless told otherwise) and
// message boxes answered from a script.

#include "forms/dialogs.h"

#include <QString>

#include <cstdint>
#include <memory>

#include <deque>
#include <functional>
#include <vector>

class QApplication;
class QWidget;

namespace vexlor::test {

// The process's QApplication, made on first use with the offscreen platform (unless
// QT_QPA_PLATFORM says otherwise) and the application title "Vexlor2000".
QApplication &qtApp();

// A settings file of this process's own (removed at exit), so that tests neither read nor change
// the user's remembered settings. qtApp() installs it and empties it before every test;
// clearSettings() empties it at once.
QString testSettingsFile();
void clearSettings();

// Processes events until done() or timeoutMs pass; returns done().
bool processEventsUntil(const std::function<bool()> &done, int timeoutMs = 10000);

struct DialogCall {
    enum Kind {
        Error,
        AskStop,
        Confirm,
        Information,
        About,
        OpenFile,
        SaveFile,
        Help,
        AskSave,
        Progress,
        Notice,
        AskText
    };
    Kind kind;
    QWidget *owner = nullptr;
    QString text;    // message; about: the further text; file dialogs: the title
    QString caption; // confirm: its caption; about: the program's name; help: the guide's folder
    int context = 0; // help context
};

// Installs itself as forms::dialogs() for its lifetime. Questions take the next scripted answer
// (No when none is left); file dialogs the next scripted path (cancel when none is left); the
// save question the next scripted SaveAnswer (Discard when none is left). Progress boxes are
// recorded with their text; each reports cancelled when cancelProgress is set, and the last
// figures it was given stay in progressDone and progressTotal.
class ScriptedDialogs final : public forms::Dialogs {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs &) = delete;
    ScriptedDialogs &operator=(const ScriptedDialogs &) = delete;

    void answer(bool yes) { answers_.push_back(yes); }
    void answerFile(const QString &path) { files_.push_back(path); }
    void answerSave(forms::SaveAnswer answer) { saveAnswers_.push_back(answer); }
    // The next text typed into askText (cancel when none is left).
    void answerText(const QString &text) { texts_.push_back(text); }
    bool cancelProgress = false;
    std::int64_t progressDone = -1;
    std::int64_t progressTotal = -1;
    // Runs inside every box as it is shown, before it is answered.
    std::function<void(const DialogCall &)> onShow;

    std::vector<DialogCall> calls;
    // The settings of every file dialog shown, in order.
    std::vector<forms::FileDialogOptions> fileDialogs;
    std::vector<DialogCall> callsOf(DialogCall::Kind kind) const;

    void error(QWidget *owner, const QString &text) override;
    bool askStop(QWidget *owner, const QString &text) override;
    bool confirm(QWidget *owner, const QString &text, const QString &caption) override;
    forms::SaveAnswer askSave(QWidget *owner, const QString &text) override;
    std::unique_ptr<forms::ProgressBox> progress(QWidget *owner, const QString &text) override;
    void information(QWidget *owner, const QString &text) override;
    void notice(QWidget *owner, const QString &text) override;
    QString askText(QWidget *owner, const QString &caption, const QString &label,
                    const QString &initial) override;
    void about(QWidget *owner, const QString &program, const QString &text) override;
    QString openFileName(QWidget *owner, const forms::FileDialogOptions &options) override;
    QString saveFileName(QWidget *owner, const forms::FileDialogOptions &options) override;
    void showHelp(QWidget *owner, const QString &helpFolder, int context) override;

private:
    void record(DialogCall call);
    bool nextAnswer();
    QString nextFile();

    std::deque<bool> answers_;
    std::deque<QString> files_;
    std::deque<QString> texts_;
    std::deque<forms::SaveAnswer> saveAnswers_;
};

} // namespace vexlor::test
