// The real message boxes (no scripted dialogs here): what the window manager shows of them.

#include "forms/dialogs.h"

#include "support/scripted_dialogs_qt.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace vexlor::forms {
namespace {

// A short question gives a narrow box; its caption must still fit the title bar, beside the
// frame's icon and buttons (which take well over 100 pixels under common window managers).
TEST(MessageBox, IsWideEnoughForItsCaption) {
    test::qtApp();
    setDialogs(nullptr);
    int width = -1;
    QString caption;
    // Looked at once the box runs, then answered.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return; // not shown yet
        }
        look.stop();
        width = box->width();
        caption = box->windowTitle();
        box->button(QMessageBox::No)->click();
    });
    look.start(10);
    const bool yes = dialogs().confirm(nullptr, QStringLiteral("Clear all logs?"),
                                       QStringLiteral("Confirmation of a rather long kind"));
    EXPECT_FALSE(yes);
    ASSERT_EQ(caption, "Confirmation of a rather long kind");
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    EXPECT_GE(width, QFontMetrics(titleFont).horizontalAdvance(caption) + 100);
}

// The open notices of owner, as the user sees them.
std::vector<QMessageBox *> openNotices(QWidget &owner) {
    std::vector<QMessageBox *> open;
    for (QMessageBox *box : owner.findChildren<QMessageBox *>()) {
        if (box->isVisible()) {
            open.push_back(box);
        }
    }
    return open;
}

// Runs the event loop for at least ms (a timer's end is the condition, not a sleep).
void runFor(int ms) {
    bool over = false;
    QTimer::singleShot(ms, [&over] { over = true; });
    ASSERT_TRUE(test::processEventsUntil([&] { return over; }, ms + 30000));
}

class StateNotice : public ::testing::Test {
protected:
    static constexpr int kCloseMs = 100;
    QWidget owner;

    void SetUp() override {
        test::qtApp();
        setDialogs(nullptr);
        owner.show();
    }
};

TEST_F(StateNotice, ALaterStateOfTheSameThingChangesTheOpenNoticeAndOthersGetTheirOwn) {
    dialogs().stateNotice(&owner, QStringLiteral("COM1"), QStringLiteral("COM1 disconnected"), 0);
    dialogs().stateNotice(&owner, QStringLiteral("COM2"), QStringLiteral("COM2 disconnected"), 0);
    dialogs().stateNotice(&owner, QStringLiteral("COM1"), QStringLiteral("COM1 is back"), 0);
    const std::vector<QMessageBox *> open = openNotices(owner);
    ASSERT_EQ(open.size(), 2u);
    QStringList texts;
    for (QMessageBox *box : open) {
        texts << box->text();
    }
    texts.sort();
    EXPECT_EQ(texts,
              QStringList({QStringLiteral("COM1 is back"), QStringLiteral("COM2 disconnected")}));
    // The history stays readable in the details, in order.
    for (QMessageBox *box : open) {
        if (box->text().startsWith(QStringLiteral("COM1"))) {
            const QString details = box->detailedText();
            EXPECT_LT(details.indexOf(QStringLiteral("COM1 disconnected")),
                      details.indexOf(QStringLiteral("COM1 is back")))
                << details.toStdString();
            EXPECT_GE(details.indexOf(QStringLiteral("COM1 disconnected")), 0);
        }
    }
}

TEST_F(StateNotice, ClosesItselfAfterItsTimeUnlessDetailsWereOpenedOrALaterStateCame) {
    struct Case {
        const char *name;
        bool openDetails;
        bool laterStateKeepsIt; // a state that stays open arrives before the close
        bool closes;
    };
    const Case cases[] = {
        {"left alone", false, false, true},
        {"details opened", true, false, false},
        {"lost again meanwhile", false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs().stateNotice(&owner, QStringLiteral("COM1"), QStringLiteral("COM1 is back"),
                              kCloseMs);
        std::vector<QMessageBox *> open = openNotices(owner);
        ASSERT_EQ(open.size(), 1u);
        QPointer<QMessageBox> box(open[0]);
        if (c.openDetails) {
            QPushButton *details = nullptr;
            for (QPushButton *button : box->findChildren<QPushButton *>()) {
                if (button != box->button(QMessageBox::Ok)) {
                    details = button;
                }
            }
            ASSERT_NE(details, nullptr);
            details->click();
        }
        if (c.laterStateKeepsIt) {
            dialogs().stateNotice(&owner, QStringLiteral("COM1"),
                                  QStringLiteral("COM1 disconnected"), 0);
        }
        if (c.closes) {
            EXPECT_TRUE(
                test::processEventsUntil([&] { return box.isNull() || !box->isVisible(); }, 30000));
        } else {
            runFor(kCloseMs * 5);
            ASSERT_FALSE(box.isNull());
            EXPECT_TRUE(box->isVisible());
            box->close();
        }
        ASSERT_TRUE(test::processEventsUntil([&] { return openNotices(owner).empty(); }, 30000));
    }
}

} // namespace
} // namespace vexlor::forms
