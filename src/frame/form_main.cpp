#include "frame/form_main.h"

#include "forms/app_icon.h"
#include "forms/application.h"
#include "forms/dialogs.h"
#include "forms/help_context.h"
#include "forms/progress_task.h"
#include "forms/settings_store.h"
#include "frame/maximised_title.h"
#include "monitor/form_com.h"
#include "vexlor_version.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace vexlor {

TFormMain::TFormMain(const QStringList &parameters, QWidget *parent, PortOpener opener)
    : QMainWindow(parent)
    , parameters_(parameters)
    , opener_(std::move(opener)) {
    setWindowTitle(QStringLiteral("Vexlor 2000"));
    installMaximisedTitle();
    setWindowIcon(QApplication::windowIcon().isNull() ? forms::applicationIcon()
                                                      : QApplication::windowIcon());

    ClientArea = new QMdiArea(this);
    // The application-workspace colour of the platform's palette.
    ClientArea->setBackground(palette().brush(QPalette::Dark));
    ClientArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ClientArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(ClientArea);
    setStatusBar(new QStatusBar(this));

    composeMenus();
    connect(ClientArea, &QMdiArea::subWindowActivated, this, [this] { mergeActiveMenus(); });
    forms::setHelpContext(this, 2000);
    forms::installContextHelp(this);
    // Where the user left the frame last time; the system places a first frame.
    firstRun_ = !restoreGeometry(forms::setting(forms::kFrameGeometryKey).toByteArray());
    FormCreate();
}

TFormMain::~TFormMain() {
    // The client area and the windows in it outlive this destructor's body (they go with the
    // widget base); nothing of theirs may call back into a frame that is half destroyed.
    disconnect(ClientArea, nullptr, this, nullptr);
    for (const QPointer<TFormCom> &form : forms_) {
        if (form) {
            disconnect(form, nullptr, this, nullptr);
        }
    }
}

void TFormMain::composeMenus() {
    MainMenu = new forms::TMainMenu(menuBar(), this);

    MenuFile = new QMenu(QStringLiteral("&File"), this);
    MenuFileNew = MenuFile->addAction(QStringLiteral("&New Vexlor"));
    MenuFileNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    MenuFileOpen = MenuFile->addAction(QStringLiteral("&Open Vexlor"));
    MenuFileOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    MenuFileSave = MenuFile->addAction(QStringLiteral("&Save Vexlor"));
    MenuFileSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    MenuFileSaveAs = MenuFile->addAction(QStringLiteral("Save Vexlor &As"));
    MenuFile->addSeparator();
    MenuFileExit = MenuFile->addAction(QStringLiteral("E&xit"));

    MenuWindow = new QMenu(QStringLiteral("&Window"), this);
    MenuWindowTile = MenuWindow->addAction(QStringLiteral("&Tile"));
    MenuWindowCascade = MenuWindow->addAction(QStringLiteral("&Cascade"));

    MenuHelp = new QMenu(QStringLiteral("&?"), this);
    MenuHelpIndex = MenuHelp->addAction(QStringLiteral("&Index"));
    MenuHelp->addSeparator();
    MenuHelpInfo = MenuHelp->addAction(QStringLiteral("I&nfo"));

    connect(MenuFileNew, &QAction::triggered, this, [this] { MenuFileNewClick(); });
    connect(MenuFileOpen, &QAction::triggered, this, [this] { MenuFileOpenClick(); });
    connect(MenuFileSave, &QAction::triggered, this, [this] { MenuFileSaveClick(); });
    connect(MenuFileSaveAs, &QAction::triggered, this, [this] { MenuFileSaveAsClick(); });
    connect(MenuFileExit, &QAction::triggered, this, [this] { MenuFileExitClick(); });
    connect(MenuWindowTile, &QAction::triggered, this, [this] { MenuWindowTileClick(); });
    connect(MenuWindowCascade, &QAction::triggered, this, [this] { MenuWindowCascadeClick(); });
    connect(MenuHelpIndex, &QAction::triggered, this, [this] { MenuHelpIndexClick(); });
    connect(MenuHelpInfo, &QAction::triggered, this, [this] { MenuHelpInfoClick(); });
    connect(MenuWindow, &QMenu::aboutToShow, this, [this] { refreshWindowList(); });

    connect(MainMenu, &forms::TMainMenu::changed, this, [this] { MainMenuChange(); });
    MainMenu->addMenu(MenuFile, 1);
    MainMenu->addMenu(MenuWindow, 8);
    MainMenu->addMenu(MenuHelp, 9);
}

QMenu *TFormMain::createPopupMenu() {
    return nullptr;
}

void TFormMain::setNote(const QString &note) {
    if (note_ == nullptr) {
        // A widget of its own, so that menu hints passing through the bar never wipe it.
        note_ = new QLabel(statusBar());
        statusBar()->addWidget(note_, 1);
    }
    note_->setText(note);
}

// --- Monitor windows -----------------------------------------------------------------------

std::vector<TFormCom *> TFormMain::monitorWindows() const {
    std::vector<TFormCom *> open;
    for (const QPointer<TFormCom> &form : forms_) {
        if (form && !form->isClosed()) {
            open.push_back(form.data());
        }
    }
    return open;
}

TFormCom *TFormMain::activeMonitor() const {
    // The current subwindow stays current while the application is inactive, unlike the active
    // one; a window that has closed but not yet gone no longer counts.
    if (QMdiSubWindow *sub = ClientArea->currentSubWindow()) {
        auto *form = qobject_cast<TFormCom *>(sub->widget());
        if (form != nullptr && !form->isClosed()) {
            return form;
        }
    }
    const std::vector<TFormCom *> open = monitorWindows();
    return open.empty() ? nullptr : open.back();
}

QMdiSubWindow *TFormMain::subWindowOf(const TFormCom *form) const {
    return form == nullptr ? nullptr : qobject_cast<QMdiSubWindow *>(form->parentWidget());
}

TFormCom *TFormMain::createMonitorWindow() {
    auto *form = new TFormCom(this, opener_);
    // The frame's windows open devices the user named: other programs that read them too are
    // worth a warning.
    form->setCheckOtherUsers(true);
    QMdiSubWindow *sub = ClientArea->addSubWindow(form);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(windowIcon());
    forms_.erase(std::remove_if(forms_.begin(), forms_.end(),
                                [](const QPointer<TFormCom> &f) { return f.isNull(); }),
                 forms_.end());
    forms_.emplace_back(form);
    connect(form, &TFormCom::formClosed, this, [this] { mergeActiveMenus(); });
    connect(form, &TFormCom::shownCaptionChanged, this, [this] { refreshWindowList(); });
    sub->show();
    if (monitorCount() == 1) {
        fitFirstWindow(sub);
    }
    ClientArea->setActiveSubWindow(sub);
    mergeActiveMenus();
    return form;
}

void TFormMain::fitFirstWindow(QMdiSubWindow *sub) {
    if (firstRun_) {
        // The system's first size for a frame knows nothing of the toolbars (at a scale factor
        // of 2 it cut them behind their chevrons): grow it, within the screen, until the
        // window's toolbars fit. Later runs keep the size the user left.
        firstRun_ = false;
        const QSize missing = sub->sizeHint() - ClientArea->viewport()->size();
        if (missing.width() > 0 || missing.height() > 0) {
            QSize wanted = size() + missing.expandedTo(QSize(0, 0));
            if (const QScreen *screen = this->screen()) {
                const QSize frameExtra = frameGeometry().size() - size();
                wanted = wanted.boundedTo(screen->availableGeometry().size() - frameExtra);
            }
            resize(wanted);
            if (layout() != nullptr) {
                layout()->activate(); // the client area takes its new size now
            }
        }
    }
    // The only window of the frame uses all of its room.
    sub->setGeometry(ClientArea->viewport()->rect());
}

void TFormMain::mergeActiveMenus() {
    TFormCom *form = activeMonitor();
    MainMenu->merge(form ? form->mergedMenus() : std::vector<forms::MenuEntry>{});
    // The set of windows may have changed without changing the bar (one window closed, another
    // was already active).
    UpdateMenus();
    refreshWindowList();
}

// --- Frame events --------------------------------------------------------------------------

void TFormMain::FormCreate() {
    forms::setHelpFolder(forms::guideFolderForRunningProgram());
    readStartFile();
}

void TFormMain::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        // The first showing counts as the frame's first activation, also where the window
        // system does not activate new windows by itself.
        shown_ = true;
        frameFocused(true);
    }
}

void TFormMain::changeEvent(QEvent *event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        frameFocused(false);
    }
}

void TFormMain::frameFocused(bool firstShow) {
    // Decided once the event has passed: an activation that the frame hands on to a monitor
    // window finds that window in place and creates nothing.
    QTimer::singleShot(0, this, [this, firstShow] {
        if (!closing_ && isVisible() && monitorCount() == 0 && (firstShow || isActiveWindow())) {
            FormActivate();
        }
    });
}

void TFormMain::FormActivate() {
    TFormCom *form = createMonitorWindow();
    loadStartFile(form);
}

void TFormMain::closeEvent(QCloseEvent *event) {
    if (inFormClose_) {
        // Closed again while the windows are being closed: the first close goes on.
        event->ignore();
        return;
    }
    if (forms::progressRunning()) {
        // A file operation waits further down this very call stack for its worker (the close
        // came from the window system, past the held-back input): it must end first.
        event->ignore();
        return;
    }
    const std::vector<TFormCom *> open = monitorWindows();
    // Every window with a capture not yet saved asks first, the active one first; Cancel in any
    // of them ends the Exit with every window still open.
    std::vector<TFormCom *> asking = open;
    if (TFormCom *active = activeMonitor()) {
        std::stable_partition(asking.begin(), asking.end(),
                              [active](const TFormCom *form) { return form == active; });
    }
    for (TFormCom *form : asking) {
        if (!form->askToKeepCapture()) {
            event->ignore();
            return;
        }
    }
    for (TFormCom *form : asking) {
        form->markCloseAnswered();
    }
    forms::storeSetting(forms::kFrameGeometryKey, saveGeometry());
    closing_ = true;
    inFormClose_ = true;
    FormClose();
    inFormClose_ = false;
    event->accept();
}

void TFormMain::FormClose() {
    // One by one, the active window first; each close ends that window's capture before it
    // returns, and the subwindows are freed once we are back in the event loop.
    std::vector<TFormCom *> open = monitorWindows();
    if (TFormCom *active = activeMonitor()) {
        std::stable_partition(open.begin(), open.end(),
                              [active](const TFormCom *form) { return form == active; });
    }
    for (TFormCom *form : open) {
        if (QMdiSubWindow *sub = subWindowOf(form)) {
            // The window that closes is the current one, as when the user closes it.
            ClientArea->setActiveSubWindow(sub);
            sub->close();
        } else {
            form->close();
        }
    }
}

// --- Menus ---------------------------------------------------------------------------------

void TFormMain::MainMenuChange() {
    UpdateMenus();
}

void TFormMain::UpdateMenus() {
    const bool any = monitorCount() > 0;
    MenuFileSave->setEnabled(any);
    MenuFileSaveAs->setEnabled(any);
    MenuWindowCascade->setEnabled(any);
    MenuWindowTile->setEnabled(any);
}

void TFormMain::refreshWindowList() {
    for (QAction *item : windowList_) {
        MenuWindow->removeAction(item);
        delete item;
    }
    windowList_.clear();
    const std::vector<TFormCom *> open = monitorWindows();
    if (open.empty()) {
        return;
    }
    const TFormCom *active = activeMonitor();
    windowList_.push_back(MenuWindow->addSeparator());
    int number = 1;
    for (TFormCom *form : open) {
        // The shown caption names the port of an active window.
        const QString caption = number <= 9
                                    ? QStringLiteral("&%1 %2").arg(number).arg(form->shownCaption())
                                    : QStringLiteral("%1 %2").arg(number).arg(form->shownCaption());
        QAction *item = MenuWindow->addAction(caption);
        item->setCheckable(true);
        item->setChecked(form == active);
        QPointer<TFormCom> target(form);
        connect(item, &QAction::triggered, this, [this, target] {
            if (target) {
                ClientArea->setActiveSubWindow(subWindowOf(target));
                refreshWindowList();
            }
        });
        windowList_.push_back(item);
        ++number;
    }
}

void TFormMain::MenuFileNewClick() {
    createMonitorWindow();
    UpdateMenus();
}

void TFormMain::MenuFileExitClick() {
    close();
}

void TFormMain::MenuWindowTileClick() {
    // Horizontal tiling: one above the other, each as wide as the client area, the topmost
    // window first.
    std::vector<QMdiSubWindow *> subs;
    const QList<QMdiSubWindow *> stack = ClientArea->subWindowList(QMdiArea::StackingOrder);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        auto *form = qobject_cast<TFormCom *>((*it)->widget());
        if (form != nullptr && !form->isClosed() && !(*it)->isMinimized()) {
            subs.push_back(*it);
        }
    }
    if (subs.empty()) {
        return;
    }
    // The room the windows will have, not the viewport as it is now: a cascade that reached
    // past the client area left its scroll bars, which go away once the tiled windows fit, and
    // windows sized to the smaller viewport would leave bare strips of workspace right of their
    // toolbars and below the last one. Scrolled back to the origin first, the windows' places
    // are those of the area itself.
    ClientArea->horizontalScrollBar()->setValue(0);
    ClientArea->verticalScrollBar()->setValue(0);
    const QRect area(QPoint(0, 0), ClientArea->contentsRect().size());
    const int count = static_cast<int>(subs.size());
    for (int i = 0; i < count; ++i) {
        QMdiSubWindow *sub = subs[static_cast<std::size_t>(i)];
        if (sub->isMaximized()) {
            sub->showNormal();
        }
        const int top = area.height() * i / count;
        const int bottom = area.height() * (i + 1) / count;
        sub->setGeometry(0, top, area.width(), bottom - top);
    }
}

void TFormMain::MenuWindowCascadeClick() {
    if (monitorCount() == 0) {
        return;
    }
    ClientArea->cascadeSubWindows();
}

void TFormMain::MenuHelpIndexClick() {
    forms::showHelp(this, 2000);
}

void TFormMain::MenuHelpInfoClick() {
    forms::dialogs().about(
        this, forms::applicationTitle(),
        QStringLiteral("Serial port monitor, version %1\n\u00A9 Vexlor 2000 developers")
            .arg(QLatin1String(kVersion)));
}

} // namespace vexlor
