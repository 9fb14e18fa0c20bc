/*
 * Shows guide pages in a text browser, with one window kept for each top-level owner and one more
 * for requests without an owner. showTopic() finds or creates the window, and open() turns the
 * page and anchor into a file URL for the browser. From then on the browser drives the rest: its
 * signals enable Back and Forward and refresh the title as the user follows links.
 */
#include "forms/help_window.h"

#include "forms/guide_location.h"

#include <QDir>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vexlor::forms {

namespace {

// The help window of a program started without an owner for it (no window open yet).
QPointer<HelpWindow> &ownerlessWindow() {
    // The QPointer turns null when the window is deleted, so showTopic() then makes a new one
    // instead of using a dangling pointer.
    static QPointer<HelpWindow> window;
    return window;
}

QToolButton *makeButton(QWidget *parent, const QString &text, const QKeySequence &key) {
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    if (!key.isEmpty()) {
        button->setToolTip(
            QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText)));
        // Must come after setText(): setting a text replaces the button's shortcut with the
        // mnemonic from its ampersand.
        button->setShortcut(key);
    }
    return button;
}

} // namespace

HelpWindow::HelpWindow(QWidget *parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    // Help open on the side must not keep the program running after its frame has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Without a parent nothing else would delete the window, so closing it does. An owned window
    // is only hidden by closing; the next request finds it again with its history, and its parent
    // deletes it.
    if (parent == nullptr) {
        setAttribute(Qt::WA_DeleteOnClose);
    }

    auto *contents =
        makeButton(this, QStringLiteral("&Contents"), QKeySequence(Qt::ALT | Qt::Key_Home));
    back_ = makeButton(this, QStringLiteral("&Back"), QKeySequence(QKeySequence::Back));
    forward_ = makeButton(this, QStringLiteral("&Forward"), QKeySequence(QKeySequence::Forward));
    // The history is empty at first; the browser's availability signals connected below switch
    // both buttons from here on.
    back_->setEnabled(false);
    forward_->setEnabled(false);

    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(true);
    browser_->setFocusPolicy(Qt::StrongFocus);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 2, 4, 2);
    buttons->addWidget(contents);
    buttons->addWidget(back_);
    buttons->addWidget(forward_);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(buttons);
    layout->addWidget(browser_, 1);

    connect(contents, &QToolButton::clicked, this,
            [this] { open(folder_, QString::fromLatin1(kGuideContentsPage)); });
    connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] { updateTitle(); });
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    resize(760, 600);
}

HelpWindow *HelpWindow::showTopic(QWidget *owner, const QString &folder, const QString &topic) {
    QWidget *top = owner != nullptr ? owner->window() : nullptr;
    HelpWindow *window = nullptr;
    if (top != nullptr) {
        // Only direct children count, so the help window of another window nested below top is not
        // taken for this one.
        window = top->findChild<HelpWindow *>(QString(), Qt::FindDirectChildrenOnly);
        if (window == nullptr) {
            window = new HelpWindow(top);
            // Done only on creation, so a window the user has moved or resized stays as it was on
            // later requests.
            window->placeOver(top);
        }
    } else {
        window = ownerlessWindow();
        if (window == nullptr) {
            window = new HelpWindow(nullptr);
            ownerlessWindow() = window;
        }
    }
    window->open(folder, topic);
    // Covers each state a reused window can be in: show() brings back a closed one, raise() and
    // activateWindow() bring forward one that lies behind others.
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void HelpWindow::placeOver(const QWidget *top) {
    // Over the middle of the window it helps with, wholly on that window's screen: left to
    // itself the window manager may put it partly off the screen.
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(top->frameGeometry().center());
    if (const QScreen *screen = top->screen()) {
        const QRect available = screen->availableGeometry();
        // On an available area of 800 by 600 the limit is 720 by 540, so the default 760 by 600
        // shrinks to that. The top left corner stays where the centring put it.
        frame.setSize(frame.size().boundedTo(available.size() * 9 / 10));
        // The inner std::max keeps the upper bound from falling below the lower one, which
        // std::clamp requires. With an area from 0 to 799 and a frame 720 wide the bound is 79, so
        // a left edge of 300 moves to 79.
        frame.moveLeft(std::clamp(frame.left(), available.left(),
                                  std::max(available.left(), available.right() - frame.width())));
        frame.moveTop(std::clamp(frame.top(), available.top(),
                                 std::max(available.top(), available.bottom() - frame.height())));
    }
    resize(frame.size());
    move(frame.topLeft());
}

QUrl HelpWindow::source() const {
    return browser_->source();
}

// Splits the topic at its first '#': "send-line.html#send-hex" becomes the file send-line.html in
// folder with the fragment send-hex. The folder is remembered because the Contents button opens
// its page from there.
void HelpWindow::open(const QString &folder, const QString &topic) {
    folder_ = folder;
    // Relative links between pages resolve against the page shown, so the folder is needed only
    // for the page asked for here.
    QUrl url =
        QUrl::fromLocalFile(QDir(folder).absoluteFilePath(topic.section(QLatin1Char('#'), 0, 0)));
    const QString anchor = topic.section(QLatin1Char('#'), 1);
    if (!anchor.isEmpty()) {
        url.setFragment(anchor);
    }
    browser_->setSource(url);
    updateTitle();
}

// A page whose HTML title is "Sending" gives "Help — Sending"; one without a title gives plain
// "Help".
void HelpWindow::updateTitle() {
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Help")
                                   : QStringLiteral("Help — %1").arg(title));
}

} // namespace vexlor::forms
