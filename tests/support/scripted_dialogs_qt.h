#pragma once
// Qt fixtures for widget tests: the one QApplication (offscreen unless told otherwise) and
// message boxes answered from a script.

#include "forms/dialogs.h"

#include <QString>

#include <deque>
#include <functional>
#include <vector>

class QApplication;
class QWidget;

namespace vexlor::test {

// The process's QApplication, made on first use with the offscreen platform (unless
// QT_QPA_PLATFORM says otherwise) and the application title "Vexlor2000".
QApplication &qtApp();

// Processes events until done() or timeoutMs pass; returns done().
bool processEventsUntil(const std::function<bool()> &done, int timeoutMs = 10000);

struct DialogCall {
    enum Kind { Error, AskStop, Confirm, Information, About, OpenFile, SaveFile, Help, Notice };
    Kind kind;
    QWidget *owner = nullptr;
    QString text;    // message; about: the further text; file dialogs: the title
    QString caption; // confirm: its caption; about: the program's name; help: the help file
    int context = 0; // help context
};

// Installs itself as forms::dialogs() for its lifetime. Questions take the next scripted answer
// (No when none is left); file dialogs the next scripted path (cancel when none is left).
class ScriptedDialogs final : public forms::Dialogs {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs &) = delete;
    ScriptedDialogs &operator=(const ScriptedDialogs &) = delete;

    void answer(bool yes) { answers_.push_back(yes); }
    void answerFile(const QString &path) { files_.push_back(path); }
    // Runs inside every box as it is shown, before it is answered.
    std::function<void(const DialogCall &)> onShow;

    std::vector<DialogCall> calls;
    // The settings of every file dialog shown, in order.
    std::vector<forms::FileDialogOptions> fileDialogs;
    std::vector<DialogCall> callsOf(DialogCall::Kind kind) const;

    void error(QWidget *owner, const QString &text) override;
    bool askStop(QWidget *owner, const QString &text) override;
    bool confirm(QWidget *owner, const QString &text, const QString &caption) override;
    void information(QWidget *owner, const QString &text) override;
    void notice(QWidget *owner, const QString &text) override;
    void about(QWidget *owner, const QString &program, const QString &text) override;
    QString openFileName(QWidget *owner, const forms::FileDialogOptions &options) override;
    QString saveFileName(QWidget *owner, const forms::FileDialogOptions &options) override;
    void showHelp(QWidget *owner, const QString &helpFile, int context) override;

private:
    void record(DialogCall call);
    bool nextAnswer();
    QString nextFile();

    std::deque<bool> answers_;
    std::deque<QString> files_;
};

} // namespace vexlor::test
