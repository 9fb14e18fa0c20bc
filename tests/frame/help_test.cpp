// The user guide and the help window: every help context the windows hand out has its page and
// heading in the guide, the guide's links hold, F1 and Help > Index open the help window at the
// right place, and a missing guide is reported with where it was looked for.

#include "forms/application.h"
#include "forms/combo_box.h"
#include "forms/guide_location.h"
#include "forms/help_context.h"
#include "forms/help_topics.h"
#include "forms/help_window.h"
#include "frame/form_main.h"
#include "monitor/form_com.h"
#include "monitor/form_com_view.h"
#include "support/scripted_dialogs_qt.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBrowser>
#include <QVariant>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace vexlor {
namespace {

namespace fs = std::filesystem;

QString guideDir() {
    return forms::guideFolderForRunningProgram();
}

QString readPage(const QString &page) {
    QFile file(QDir(guideDir()).filePath(page));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// The ids of a page's headings and other elements, which links and the help window jump to.
std::set<QString> anchorsOf(const QString &html) {
    std::set<QString> anchors;
    static const QRegularExpression id(QStringLiteral(R"re(\bid="([^"]+)")re"));
    for (auto it = id.globalMatch(html); it.hasNext();) {
        anchors.insert(it.next().captured(1));
    }
    return anchors;
}

// Every help context set on the frame and the windows and controls inside it.
std::map<int, QString> contextsIn(QWidget *top) {
    std::map<int, QString> contexts;
    QList<QWidget *> widgets = top->findChildren<QWidget *>();
    widgets.prepend(top);
    for (QWidget *w : widgets) {
        const QVariant value = w->property("vexlorHelpContext");
        if (value.isValid()) {
            contexts[value.toInt()] = w->objectName().isEmpty()
                                          ? QString::fromLatin1(w->metaObject()->className())
                                          : w->objectName();
        }
    }
    return contexts;
}

void expectTopicInGuide(const std::string &topic, const std::string &where) {
    const QString target = QString::fromStdString(topic);
    const QString page = target.section(QLatin1Char('#'), 0, 0);
    const QString anchor = target.section(QLatin1Char('#'), 1);
    const QString html = readPage(page);
    ASSERT_FALSE(html.isEmpty()) << where << ": no page " << page.toStdString();
    if (!anchor.isEmpty()) {
        EXPECT_TRUE(anchorsOf(html).count(anchor))
            << where << ": " << page.toStdString() << " has no heading #" << anchor.toStdString();
    }
}

class HelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        ASSERT_TRUE(forms::guideProblem(fs::path(guideDir().toStdString())).empty())
            << forms::guideProblem(fs::path(guideDir().toStdString()));
        frame_ = std::make_unique<TFormMain>();
        frame_->resize(900, 650);
        frame_->show();
        ASSERT_TRUE(test::processEventsUntil([&] { return frame_->monitorCount() == 1; }));
    }
    void TearDown() override {
        frame_->close();
        frame_.reset();
    }

    forms::HelpWindow *helpWindow() const { return frame_->findChild<forms::HelpWindow *>(); }

    // F1 as the frame's shortcut delivers it, with widget focused.
    void pressF1(QWidget *widget) {
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(test::processEventsUntil([&] { return widget->hasFocus(); }, 5000));
        for (QShortcut *shortcut : frame_->findChildren<QShortcut *>()) {
            if (shortcut->key() == QKeySequence(Qt::Key_F1)) {
                emit shortcut->activated();
                return;
            }
        }
        FAIL() << "the frame has no F1 shortcut";
    }

    std::unique_ptr<TFormMain> frame_;
};

TEST_F(HelpTest, EveryContextOfTheWindowsHasItsSectionInTheGuide) {
    const std::map<int, QString> contexts = contextsIn(frame_.get());
    // The frame and one monitor window with all its controls.
    ASSERT_GE(contexts.size(), 20u);
    for (const auto &[context, owner] : contexts) {
        const std::string where = owner.toStdString() + " (" + std::to_string(context) + ")";
        const std::string topic = forms::helpTopicFor(context);
        if (context != 2000) {
            EXPECT_NE(topic, forms::kGuideContentsPage) << where << " falls back to the contents";
        }
        expectTopicInGuide(topic, where);
    }
    // And every entry of the table, also one no window uses at the moment.
    for (const forms::HelpTopic &topic : forms::helpTopics()) {
        expectTopicInGuide(forms::helpTopicFor(topic.context), std::to_string(topic.context));
    }
}

// The keys page is where a user looks a key up: every shortcut a menu item carries, in the
// frame and in a monitor window, is listed there as the program spells it.
TEST_F(HelpTest, EveryShortcutOfTheMenusIsOnTheKeysPage) {
    const QString html = readPage(QStringLiteral("keys.html"));
    ASSERT_FALSE(html.isEmpty());
    std::set<QString> listed; // the keys of the table's first column, e.g. "F2", "Ctrl+N"
    static const QRegularExpression keysCell(QStringLiteral(R"re(<tr><td>([^<]*)</td>)re"));
    for (auto it = keysCell.globalMatch(html); it.hasNext();) {
        for (const QString &key : it.next().captured(1).split(QStringLiteral(", "))) {
            listed.insert(key.trimmed());
        }
    }
    int shortcuts = 0;
    for (const QMenu *menu : frame_->findChildren<QMenu *>()) {
        for (const QAction *action : menu->actions()) {
            for (const QKeySequence &key : action->shortcuts()) {
                ++shortcuts;
                const QString text = key.toString(QKeySequence::PortableText);
                EXPECT_TRUE(listed.count(text))
                    << text.toStdString() << " (" << action->text().toStdString()
                    << ") is missing from keys.html";
            }
        }
    }
    EXPECT_GT(shortcuts, 10); // the monitor window's menus were seen, not the frame's alone
}

TEST(HelpTopics, UnknownContextsOpenTheContents) {
    for (int context : {0, 1, -1016, -1037, 999999}) {
        EXPECT_EQ(forms::helpTopicFor(context), "index.html") << context;
    }
    EXPECT_EQ(forms::helpTopicFor(2000), "index.html");
}

TEST(Guide, EveryLinkBetweenItsPagesHolds) {
    test::qtApp();
    const QDir dir(guideDir());
    const QStringList pages = dir.entryList({QStringLiteral("*.html")}, QDir::Files);
    ASSERT_GE(pages.size(), 10);
    static const QRegularExpression href(QStringLiteral(R"re(\bhref="([^"]+)")re"));
    for (const QString &page : pages) {
        const QString html = readPage(page);
        EXPECT_TRUE(html.contains(QStringLiteral("<title>"))) << page.toStdString();
        for (auto it = href.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1);
            if (target.contains(QStringLiteral("://"))) {
                continue;
            }
            const QString file = target.section(QLatin1Char('#'), 0, 0);
            const QString anchor = target.section(QLatin1Char('#'), 1);
            const QString linked = file.isEmpty() ? page : file;
            ASSERT_TRUE(dir.exists(linked)) << page.toStdString() << " -> " << target.toStdString();
            if (!anchor.isEmpty()) {
                EXPECT_TRUE(anchorsOf(readPage(linked)).count(anchor))
                    << page.toStdString() << " -> " << target.toStdString();
            }
        }
    }
}

TEST_F(HelpTest, F1OpensTheSectionOfTheFocusedControl) {
    TFormCom *form = frame_->activeMonitor();
    ASSERT_NE(form, nullptr);
    const struct {
        QWidget *control;
        const char *page;
        const char *anchor;
    } cases[] = {
        {FormComView(*form).ComboBaud, "port-settings.html", "baud"},
        {FormComView(*form).ComboThru, "thru-port.html", ""},
        {FormComView(*form).EditSend, "send-line.html", ""},
    };
    for (const auto &c : cases) {
        c.control->setEnabled(true); // the send line is enabled only while the port is open
        pressF1(c.control);
        forms::HelpWindow *help = helpWindow();
        ASSERT_NE(help, nullptr) << c.page;
        EXPECT_TRUE(help->isVisible());
        EXPECT_EQ(help->source().fileName().toStdString(), c.page);
        EXPECT_EQ(help->source().fragment().toStdString(), c.anchor);
        EXPECT_TRUE(help->windowTitle().startsWith(QStringLiteral("Help — "))) << c.page;
    }
    // One help window, reused.
    EXPECT_EQ(frame_->findChildren<forms::HelpWindow *>().size(), 1);
}

// The log's rows take the focus on a click (toolbar buttons and the send line had it before),
// so F1 there is the log view's help.
TEST_F(HelpTest, F1AfterAClickInTheLogOpensTheLogViewsSection) {
    TFormCom *form = frame_->activeMonitor();
    ASSERT_NE(form, nullptr);
    pressF1(FormComView(*form).ComboBaud); // the focus elsewhere first
    const QPointF inside(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, inside,
                      FormComView(*form).PaintIn->mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside,
                        FormComView(*form).PaintIn->mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(FormComView(*form).PaintIn, &press);
    QApplication::sendEvent(FormComView(*form).PaintIn, &release);
    ASSERT_TRUE(FormComView(*form).PaintIn->hasFocus());
    for (QShortcut *shortcut : frame_->findChildren<QShortcut *>()) {
        if (shortcut->key() == QKeySequence(Qt::Key_F1)) {
            emit shortcut->activated();
        }
    }
    forms::HelpWindow *help = helpWindow();
    ASSERT_NE(help, nullptr);
    const QString topic = QString::fromStdString(forms::helpTopicFor(-1036));
    EXPECT_EQ(help->source().fileName(), topic.section(QLatin1Char('#'), 0, 0));
    EXPECT_EQ(help->source().fragment(), topic.section(QLatin1Char('#'), 1));
}

TEST_F(HelpTest, HelpIndexOpensTheContentsAndTheHelpWindowScrollsToASection) {
    frame_->MenuHelpIndex->trigger();
    forms::HelpWindow *help = helpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->source().fileName(), QStringLiteral("index.html"));
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Help — Vexlor 2000 user guide"));
    EXPECT_TRUE(help->browser()->toPlainText().contains(QStringLiteral("The log view")));

    // A section far down its page is brought into view.
    help->resize(500, 300);
    forms::HelpWindow::showTopic(frame_.get(), guideDir(), QStringLiteral("log-view.html#colours"));
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return help->browser()->verticalScrollBar()->value() > 0; }, 5000));
    // Following a link and going back return to the page before.
    help->browser()->setSource(QUrl(QStringLiteral("display-formats.html")));
    EXPECT_EQ(help->source().fileName(), QStringLiteral("display-formats.html"));
    help->browser()->backward();
    EXPECT_EQ(help->source().fileName(), QStringLiteral("log-view.html"));
}

TEST(GuideLocation, BesideTheProgramOrWhereTheEnvironmentSays) {
    const struct {
        const char *executable;
        const char *overrideDir;
        const char *folder;
    } cases[] = {
        {"/usr/bin/vexlor", nullptr, "/usr/share/vexlor/guide"},
        {"/opt/v2.0/bin/vexlor", nullptr, "/opt/v2.0/share/vexlor/guide"},
        {"/home/u/src/build/release/src/vexlor", nullptr,
         "/home/u/src/build/release/share/vexlor/guide"},
        {"/usr/bin/vexlor", "", "/usr/share/vexlor/guide"},
        {"/usr/bin/vexlor", "/srv/guide", "/srv/guide"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(forms::guideFolderFor(c.executable, c.overrideDir).string(), c.folder)
            << c.executable << " " << (c.overrideDir ? c.overrideDir : "(unset)");
    }
}

TEST(GuideLocation, AMissingGuideIsNamedWithWhereItWasLookedFor) {
    const fs::path missing = fs::temp_directory_path() / "vexlor-no-guide-here";
    const std::string problem = forms::guideProblem(missing);
    EXPECT_NE(problem.find("user guide was not found"), std::string::npos) << problem;
    EXPECT_NE(problem.find((missing / "index.html").string()), std::string::npos) << problem;
    EXPECT_NE(problem.find("VEXLOR_GUIDE_DIR"), std::string::npos) << problem;
    EXPECT_TRUE(forms::guideProblem(fs::path(guideDir().toStdString())).empty());
}

} // namespace
} // namespace vexlor
