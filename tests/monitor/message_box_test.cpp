// The real message boxes (no scripted dialogs here): what the window manager shows of them.

#include "forms/dialogs.h"

#include "support/scripted_dialogs_qt.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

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

} // namespace
} // namespace vexlor::forms
