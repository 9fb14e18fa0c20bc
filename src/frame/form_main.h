#pragma once
// TFormMain: the application frame, a multiple-document frame whose client area holds the
// monitor windows (TFormCom). It creates them, lists them in its Window menu, tiles and cascades
// them, merges the active one's menus into its bar and closes them all when it closes.
//
// Activation: a new monitor window appears when the frame is first shown and whenever the frame
// itself becomes the application's active window while it holds none; never while one exists,
// never because one was closed, never while the frame closes.
//
// Everything runs on the user-interface thread.

#include "capture/port_session.h"
#include "forms/dialogs.h"
#include "forms/main_menu.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <vector>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace vexlor {

class TFormCom;

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    // parameters: the command line after the program's name, its own options removed.
    // Every monitor window opens its ports with opener (the demo hands in its own).
    explicit TFormMain(const QStringList &parameters = {}, QWidget *parent = nullptr,
                       PortOpener opener = defaultPortOpener());
    ~TFormMain() override;

    QMdiArea *ClientArea = nullptr;
    forms::TMainMenu *MainMenu = nullptr;
    QMenu *MenuFile = nullptr;
    QMenu *MenuWindow = nullptr;
    QMenu *MenuHelp = nullptr;
    QAction *MenuFileNew = nullptr;
    QAction *MenuFileOpen = nullptr;
    QAction *MenuFileSave = nullptr;
    QAction *MenuFileSaveAs = nullptr;
    QAction *MenuFileExit = nullptr;
    QAction *MenuWindowTile = nullptr;
    QAction *MenuWindowCascade = nullptr;
    QAction *MenuHelpIndex = nullptr;
    QAction *MenuHelpInfo = nullptr;

    // The command-line file (file_commands.cpp): StartFile is the first parameter as given (empty
    // without one); OpenAtStart is set when it named an existing file, and every activation then
    // loads it into its new window. Both are final once the constructor has returned.
    bool OpenAtStart = false;
    QString StartFile;
    // The file dialogs' settings. The one SaveDialog serves every window: what Save As does not
    // set (the initial folder for a window without a file) stays as the previous use left it.
    forms::FileDialogOptions OpenDialog;
    forms::FileDialogOptions SaveDialog;

    // The command line as given to the constructor; the first parameter names a session file.
    const QStringList &parameters() const { return parameters_; }

    // A line shown in the frame's status bar (the demo says what stands behind the ports).
    void setNote(const QString &note);

    // The monitor windows that are open (closed ones no longer count), in creation order.
    std::vector<TFormCom *> monitorWindows() const;
    int monitorCount() const { return static_cast<int>(monitorWindows().size()); }
    // The active monitor window, or null when there is none.
    TFormCom *activeMonitor() const;
    // Creates a monitor window owned by the frame, shows it and makes it the active one.
    TFormCom *createMonitorWindow();

    // Events and handlers.
    void FormCreate();
    void FormActivate();
    void FormClose();
    void MenuFileNewClick();
    void MenuFileOpenClick();
    void MenuFileSaveClick();
    void MenuFileSaveAsClick();
    void MenuFileExitClick();
    void MenuWindowTileClick();
    void MenuWindowCascadeClick();
    void MenuHelpIndexClick();
    void MenuHelpInfoClick();
    void MainMenuChange();
    void UpdateMenus();

    QMenu *createPopupMenu() override; // none: the frame's bars are never hidden

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void composeMenus();
    // The command-line step of FormCreate and the start-file step of FormActivate.
    void readStartFile();
    void loadStartFile(TFormCom *form);
    void frameFocused(bool firstShow);
    void mergeActiveMenus();
    void refreshWindowList();
    QMdiSubWindow *subWindowOf(const TFormCom *form) const;
    // The first window of an empty frame fills its client area (and a frame shown for the
    // first time grows to fit the window's toolbars).
    void fitFirstWindow(QMdiSubWindow *sub);

    QStringList parameters_;
    PortOpener opener_;
    std::vector<QPointer<TFormCom>> forms_; // every window created, in creation order
    std::vector<QAction *> windowList_;
    QLabel *note_ = nullptr;
    bool shown_ = false;
    bool firstRun_ = false;    // no size was remembered: the frame takes one that fits
    bool closing_ = false;     // FormClose has begun: no window is created from now on
    bool inFormClose_ = false; // FormClose is closing windows
};

} // namespace vexlor
