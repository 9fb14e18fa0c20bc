#pragma once
// Message boxes, file dialogs, the help window and the about box, behind one interface so that
// tests can answer them. Windows reach the one in use through dialogs(); a test installs its own
// with setDialogs() and removes it again with setDialogs(nullptr).
//
// Every box is owned by the window passed as owner (modal to it, centred on it). Boxes without a
// caption of their own show the application title.

#include <QIcon>
#include <QString>

#include <cstdint>
#include <memory>

class QWidget;

namespace vexlor::forms {

// A file dialog's settings. filter uses "description|pattern|description|pattern" pairs.
struct FileDialogOptions {
    QString title;         // empty: the platform's default title
    QString filter;        // e.g. "Logfile (*.LOG)|*.LOG|Textfile (*.TXT)|*.TXT"
    QString defaultSuffix; // added to a typed name without extension; with or without the dot
    QString folder;        // initial folder; empty: the dialog's own choice
    QString fileName;      // name offered
    bool confirmOverwrite = true; // save dialogs: ask before replacing a file
};

// The answers to "save before closing?".
enum class SaveAnswer { Save, Discard, Cancel };

// A progress box with a Cancel button, shown while a long file operation runs; it goes away
// when the object is destroyed.
class ProgressBox {
public:
    virtual ~ProgressBox() = default;
    virtual void setProgress(std::int64_t done, std::int64_t total) = 0;
    // True once the user has pressed Cancel (or closed the box).
    virtual bool cancelled() = 0;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Error box: stop icon, OK.
    virtual void error(QWidget *owner, const QString &text) = 0;
    // Stop icon, Yes and No; true on Yes.
    virtual bool askStop(QWidget *owner, const QString &text) = 0;
    // Question icon, Yes and No, with its own caption; true on Yes.
    virtual bool confirm(QWidget *owner, const QString &text, const QString &caption) = 0;
    // Question icon, Save, Discard and Cancel; Escape and the close box answer Cancel.
    virtual SaveAnswer askSave(QWidget *owner, const QString &text) = 0;
    // A progress box owned by owner, modal to it, with text above the bar.
    virtual std::unique_ptr<ProgressBox> progress(QWidget *owner, const QString &text) = 0;
    // Information icon, OK.
    virtual void information(QWidget *owner, const QString &text) = 0;
    // Information icon, OK, without stopping anything: returns at once and the box stays until
    // the user closes it.
    virtual void notice(QWidget *owner, const QString &text) = 0;
    // A line of text to type, with its caption, the label above it and the text it starts with;
    // an empty result means the user cancelled.
    virtual QString askText(QWidget *owner, const QString &caption, const QString &label,
                            const QString &initial) = 0;
    // A notice that stands for the state of one thing of owner's (a port), named by key: while
    // one for key is open, a later call changes its text (and adds the text, with the time, to
    // its details) instead of opening another. closeAfterMs > 0 closes it that long after this
    // call unless the user has opened its details meanwhile or a later call came; 0 leaves it
    // open until the user closes it. Returns at once, as notice() does; without an override,
    // it is notice().
    virtual void stateNotice(QWidget *owner, const QString &key, const QString &text,
                             int closeAfterMs) {
        (void)key;
        (void)closeAfterMs;
        notice(owner, text);
    }
    // The about box: the program's name, further lines of text and the application icon.
    virtual void about(QWidget *owner, const QString &program, const QString &text) = 0;
    // File dialogs; an empty result means the user cancelled.
    virtual QString openFileName(QWidget *owner, const FileDialogOptions &options) = 0;
    virtual QString saveFileName(QWidget *owner, const FileDialogOptions &options) = 0;
    // The help window at the guide's page for a help context (the contents for a context it
    // does not know); says so when the guide is not in helpFolder.
    virtual void showHelp(QWidget *owner, const QString &helpFolder, int context) = 0;
};

Dialogs &dialogs();
void setDialogs(Dialogs *replacement); // nullptr: back to the real dialogs

// "Logfile (*.LOG)|*.LOG|Textfile (*.TXT)|*.TXT" as a Qt filter list.
QString qtFileFilter(const QString &pairs);

} // namespace vexlor::forms
