// The frame under a real X server and window manager (Xvfb and openbox started here): after
// Window > Tile every monitor window shows on the screen what it draws, also the ones that are
// not active. The screen's pixels are read back from the server and compared with what each
// window paints when asked now; a window left partly unpainted (the strip right of its toolbars,
// its scroll bar) keeps showing other pixels there.
//
// Skipped only when no X server can be started; every other failure fails.

#include "frame/form_main.h"

#include "components/real_scroll_bar.h"
#include "forms/toolbar.h"
#include "monitor/form_com.h"
#include "monitor/form_com_view.h"
#include "monitor/log_view.h"
#include "support/scripted_dialogs_qt.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMdiArea>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vexlor {
namespace {

constexpr int kStartMs = 60000; // generous: the server and the window manager on a busy machine
constexpr int kSettleMs = 20000;

// Runs argv with DISPLAY set (when display is not empty); the child ends with this process.
// Returns its PID, or -1.
pid_t spawn(const std::vector<std::string> &argv, const std::string &display, int keepFd = -1) {
    std::vector<char *> args;
    for (const std::string &arg : argv) {
        args.push_back(const_cast<char *>(arg.c_str()));
    }
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        for (int fd = 3; fd < 256; ++fd) {
            if (fd != keepFd) {
                ::close(fd);
            }
        }
        if (!display.empty()) {
            ::setenv("DISPLAY", display.c_str(), 1);
        }
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// Exit status of a command run to its end (with DISPLAY), -1 when it could not run.
int run(const std::vector<std::string> &argv, const std::string &display) {
    const pid_t pid = spawn(argv, display);
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool waitFor(const std::function<bool()> &done, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // polling, not a wait for
    }
    return true;
}

// The X server and the window manager, for the whole program; the windows are made on them.
class XSession : public ::testing::Environment {
public:
    static std::string &problem() {
        static std::string text;
        return text;
    }
    static bool &ready() {
        static bool flag = false;
        return flag;
    }

    void SetUp() override {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            problem() = "no pipe";
            return;
        }
        // The server picks a free display and writes its number to the pipe.
        const pid_t server = spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen",
                                    "0", "1366x768x24", "-nolisten", "tcp"},
                                   {}, pipeFds[1]);
        ::close(pipeFds[1]);
        std::string number;
        pollfd wait{pipeFds[0], POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
        while (server > 0 && number.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < end) {
            if (::poll(&wait, 1, 1000) > 0) {
                char buffer[16];
                const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
                if (got <= 0) {
                    break; // the server ended
                }
                number.append(buffer, static_cast<std::size_t>(got));
            }
        }
        ::close(pipeFds[0]);
        if (number.find('\n') == std::string::npos) {
            problem() = "Xvfb could not be started";
            return;
        }
        display_ = ":" + number.substr(0, number.find('\n'));
        // The window manager: its check window on the root says it runs.
        if (spawn({"openbox"}, display_) < 0 ||
            !waitFor(
                [this] {
                    return run({"sh", "-c",
                                "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"},
                               display_) == 0;
                },
                kStartMs)) {
            wmMissing_ = true;
        }
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ready() = true;
    }

    bool wmMissing() const { return wmMissing_; }

private:
    std::string display_;
    bool wmMissing_ = false;
};

XSession *const session =
    static_cast<XSession *>(::testing::AddGlobalTestEnvironment(new XSession));

// The screen's pixels of rect (global coordinates) against what widget paints there now; the
// count of pixels that differ by more than a shade.
int differingPixels(QWidget *widget, const QRect &local) {
    const QPoint global = widget->mapToGlobal(local.topLeft());
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, global.x(), global.y(), local.width(), local.height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    const QImage drawn = widget->grab(local).toImage().convertToFormat(QImage::Format_RGB32);
    if (screen.size() != drawn.size()) {
        return local.width() * local.height();
    }
    int differing = 0;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            const QColor a = screen.pixelColor(x, y);
            const QColor b = drawn.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                    std::abs(a.blue() - b.blue()) >
                24) {
                ++differing;
            }
        }
    }
    return differing;
}

// How many of the screen's pixels in rect (widget's coordinates) have colour.
int pixelsOf(QWidget *widget, const QRect &local, const QColor &colour) {
    const QPoint global = widget->mapToGlobal(local.topLeft());
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, global.x(), global.y(), local.width(), local.height())
                              .toImage();
    int count = 0;
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            count += screen.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
        }
    }
    return count;
}

// The parts of a monitor window the fault left unpainted: the toolbar row's strip right of
// its toolbars, and the log's scroll bar.
std::vector<QRect> probedAreas(TFormCom *form) {
    const QRect port = FormComView(*form).ToolbarPort->geometry();
    const QRect thru = FormComView(*form).ToolbarThru->geometry();
    const int left = std::max(port.right(), thru.right()) + 8;
    std::vector<QRect> areas;
    if (form->width() - 8 - left > 16) {
        areas.push_back(QRect(left, port.top() + 2, form->width() - 8 - left, port.height() - 4));
    }
    TRealScrollBar *bar = FormComView(*form).ScrollIn;
    areas.push_back(QRect(bar->mapTo(form, QPoint(0, 0)), bar->size()));
    return areas;
}

// What of the probed areas the screen does not show as drawn; empty when all is shown.
std::string unpainted(const std::vector<TFormCom *> &forms) {
    std::string told;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        for (QRect area : probedAreas(forms[i])) {
            // Only what can be seen (a cascaded window reaches past the client area).
            area &= forms[i]->visibleRegion().boundingRect();
            if (area.width() < 4 || area.height() < 4) {
                continue;
            }
            const int differing = differingPixels(forms[i], area);
            if (differing > area.width() * area.height() / 50) {
                told += "window " + std::to_string(i) + " at (" + std::to_string(area.x()) + "," +
                        std::to_string(area.y()) + " " + std::to_string(area.width()) + "x" +
                        std::to_string(area.height()) + "): " + std::to_string(differing) +
                        " pixels differ; ";
            }
        }
    }
    return told;
}

TEST(TileRepaint, EveryTiledWindowShowsWhatItDraws) {
    if (!XSession::ready()) {
        GTEST_SKIP() << XSession::problem();
    }
    ASSERT_FALSE(session->wmMissing()) << "openbox did not start on the X server";
    test::qtApp();
    test::ScriptedDialogs dialogs;
    TFormMain frame;
    frame.resize(1200, 700);
    frame.show();
    ASSERT_TRUE(test::processEventsUntil([&] { return frame.monitorCount() == 1; }, kStartMs));
    // A frame smaller than its windows: the cascade reaches past the client area.
    frame.resize(720, 460);
    frame.MenuFileNewClick();
    frame.MenuFileNewClick();
    ASSERT_EQ(frame.monitorCount(), 3);
    frame.MenuWindowCascadeClick();
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            return frame.ClientArea->viewport()->size() != frame.ClientArea->contentsRect().size();
        },
        kSettleMs))
        << "the cascade shows no scroll bars";
    // The cascade is on the screen first (the active window, on top, shows all of itself).
    TFormCom *active = frame.activeMonitor();
    ASSERT_NE(active, nullptr);
    std::string told;
    ASSERT_TRUE(
        test::processEventsUntil([&] { return (told = unpainted({active})).empty(); }, kSettleMs))
        << "cascaded: " << told;

    frame.MenuWindowTileClick();
    const std::vector<TFormCom *> forms = frame.monitorWindows();
    EXPECT_TRUE(
        test::processEventsUntil([&] { return (told = unpainted(forms)).empty(); }, kSettleMs))
        << "tiled: " << told;
    // Right of every window's toolbars, up to the client area's edge, the screen shows the
    // window, not the bare workspace (where the cascade's scroll bars were).
    QWidget *viewport = frame.ClientArea->viewport();
    const QColor workspace = frame.ClientArea->background().color();
    EXPECT_TRUE(test::processEventsUntil(
        [&] {
            told.clear();
            for (std::size_t i = 0; i < forms.size(); ++i) {
                const QRect bar = FormComView(*forms[i]).ToolbarPort->geometry();
                const QPoint top = viewport->mapFromGlobal(forms[i]->mapToGlobal(bar.topLeft()));
                const QRect edge(viewport->width() - 24, top.y() + 2, 24, bar.height() - 4);
                const int bare = pixelsOf(viewport, edge, workspace);
                if (bare > edge.width() * edge.height() / 2) {
                    told += "window " + std::to_string(i) + ": " + std::to_string(bare) +
                            " pixels of workspace at the right edge; ";
                }
            }
            return told.empty();
        },
        kSettleMs))
        << told;
    for (TFormCom *form : forms) {
        form->markCloseAnswered();
    }
    frame.close();
}

} // namespace
} // namespace vexlor
