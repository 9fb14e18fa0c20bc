// Follow mode of the log view: the rule (where the last row shows), and in the monitor window the
// toggle (button, View menu, End), the last row kept in view as the log grows, scrolls that turn
// it off and on, and the choice remembered for the next window while scrolls are not.

#include "monitor/follow_mode.h"

#include "capture/capture_log.h"
#include "capture/serial.h"
#include "components/real_scroll_bar.h"
#include "forms/settings_store.h"
#include "forms/toolbar_button.h"
#include "monitor/form_com.h"
#include "monitor/form_com_view.h"
#include "monitor/log_view.h"
#include "support/scripted_dialogs_qt.h"

#include <QAction>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace vexlor {
namespace {

TEST(FollowRule, PositionShowsTheLastRowAndTellsWhenItShows) {
    struct Case {
        double max;
        std::int32_t rowsPerPage;
        double followAt;      // followPosition
        double lastShownFrom; // the lowest position that still shows row max
    };
    const Case cases[] = {
        {0, 20, 0, 0},      // empty log
        {12, 20, 0, 0},     // shorter than a page: from row 0
        {19, 20, 0, 0},     // row 19 is the last of the first page
        {20, 20, 1, 1},     // one row more than a page
        {100, 20, 81, 81},  // rows 81 to 100
        {100, 1, 100, 100}, // one row per page
        {100, 0, 100, 100}, // lower than a row: the last row at the top
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "max " << c.max << " rows " << c.rowsPerPage);
        EXPECT_EQ(followPosition(c.max, c.rowsPerPage), c.followAt);
        EXPECT_TRUE(showsLastRow(c.lastShownFrom, c.max, c.rowsPerPage));
        EXPECT_TRUE(showsLastRow(c.max, c.max, c.rowsPerPage)); // the very end shows it too
        if (c.lastShownFrom >= 1) {
            EXPECT_FALSE(showsLastRow(c.lastShownFrom - 1, c.max, c.rowsPerPage));
            // A fraction of a row less still counts as the row above: positions are rows.
            EXPECT_FALSE(showsLastRow(c.lastShownFrom - 0.5, c.max, c.rowsPerPage));
        }
    }
}

class FollowModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        form_ = makeForm();
    }

    void TearDown() override {
        for (auto *form : {form_.get(), second_.get()}) {
            if (form != nullptr && !form->isClosed()) {
                form->close();
            }
        }
    }

    static std::unique_ptr<TFormCom> makeForm() {
        auto form = std::make_unique<TFormCom>();
        form->resize(900, 600);
        form->show();
        QCoreApplication::processEvents();
        return form;
    }

    // Appends whole rows of received entries to a log whose loop was never active (quiescent),
    // then lets a tick take them in.
    void grow(TFormCom &form, std::int32_t rows) {
        TSerial &serial = form.SerialThread();
        ASSERT_FALSE(serial.active());
        const std::vector<std::uint8_t> bytes(
            static_cast<std::size_t>(rows * FormComView(form).PanelIn->cellsPerRow()), 'x');
        serial.log().append(LogIn, bytes.data(), static_cast<int>(bytes.size()));
        form.tick().run();
    }

    // Whether the button, the menu item and the view agree that follow mode is on.
    static bool shownOn(const TFormCom &form) {
        EXPECT_EQ(FormComView(form).ButtonFollow->downState(), form.follow());
        EXPECT_EQ(FormComView(form).MenuViewFollow->isChecked(), form.follow());
        return form.follow();
    }

    static bool lastRowShown(const TFormCom &form) {
        return showsLastRow(FormComView(form).ScrollIn->Position(),
                            FormComView(form).ScrollIn->Max(),
                            FormComView(form).PanelIn->rowsPerPage());
    }

    test::ScriptedDialogs dialogs_;
    std::unique_ptr<TFormCom> form_;
    std::unique_ptr<TFormCom> second_;
};

TEST_F(FollowModeTest, OnByDefaultTheLastRowStaysInViewAsTheLogGrows) {
    TFormCom &form = *form_;
    ASSERT_GT(FormComView(form).PanelIn->rowsPerPage(), 3);
    EXPECT_TRUE(shownOn(form));
    form.tick().run();
    for (int step = 0; step < 4; ++step) {
        grow(form, FormComView(form).PanelIn->rowsPerPage() / 2 + 1);
        EXPECT_EQ(FormComView(form).ScrollIn->Position(),
                  followPosition(FormComView(form).ScrollIn->Max(),
                                 FormComView(form).PanelIn->rowsPerPage()));
        EXPECT_TRUE(lastRowShown(form)) << "step " << step;
    }
    EXPECT_GT(FormComView(form).ScrollIn->Position(), 0.0);
}

TEST_F(FollowModeTest, ScrollingAwayTurnsItOffAndBackToTheLastRowOn) {
    TFormCom &form = *form_;
    form.tick().run();
    grow(form, FormComView(form).PanelIn->rowsPerPage() * 3);
    ASSERT_TRUE(form.follow());

    FormComView(form).ScrollIn->DoScroll(ScrollPageUp, 0); // the user pages up
    EXPECT_FALSE(shownOn(form));
    const double kept = FormComView(form).ScrollIn->Position();
    grow(form, 5); // the view stays where the user put it
    EXPECT_EQ(FormComView(form).ScrollIn->Position(), kept);
    EXPECT_FALSE(lastRowShown(form));

    // Line by line down: follow mode comes back exactly when the last row shows.
    while (!lastRowShown(form)) {
        EXPECT_FALSE(form.follow());
        FormComView(form).ScrollIn->DoScroll(ScrollLineDown, 0);
    }
    EXPECT_TRUE(shownOn(form));
    grow(form, 7);
    EXPECT_TRUE(lastRowShown(form));

    // A position set by the program (a load does that) leaves the mode alone.
    FormComView(form).ScrollIn->setPosition(0);
    EXPECT_TRUE(form.follow());
}

TEST_F(FollowModeTest, EndTurnsItOnAndShowsTheLastRow) {
    TFormCom &form = *form_;
    form.tick().run();
    grow(form, FormComView(form).PanelIn->rowsPerPage() * 2);
    FormComView(form).ScrollIn->DoScroll(ScrollTop, 0);
    ASSERT_FALSE(form.follow());
    ASSERT_EQ(FormComView(form).ScrollIn->Position(), 0.0);

    EXPECT_EQ(FormComView(form).MenuViewEnd->shortcut(), QKeySequence(Qt::Key_End));
    FormComView(form).MenuViewEnd->trigger();
    EXPECT_TRUE(shownOn(form));
    EXPECT_EQ(FormComView(form).ScrollIn->Position(),
              followPosition(FormComView(form).ScrollIn->Max(),
                             FormComView(form).PanelIn->rowsPerPage()));
}

TEST_F(FollowModeTest, OffTheEndOnlyRuleAppliesAndTheChoiceIsRememberedButScrollsAreNot) {
    TFormCom &form = *form_;
    form.tick().run();
    FormComView(form).ButtonFollow->click(); // off, by the user
    EXPECT_FALSE(shownOn(form));
    EXPECT_FALSE(forms::setting(forms::kFollowKey, true).toBool());

    // Off: a view at the very end jumps one page short of it once, then stays.
    grow(form, FormComView(form).PanelIn->rowsPerPage() + 5);
    EXPECT_EQ(FormComView(form).ScrollIn->Position(),
              FormComView(form).ScrollIn->Max() - FormComView(form).PanelIn->rowsPerPage());
    const double kept = FormComView(form).ScrollIn->Position();
    grow(form, 2);
    EXPECT_EQ(FormComView(form).ScrollIn->Position(), kept);

    second_ = makeForm(); // a window opened later starts as the user left it
    EXPECT_FALSE(shownOn(*second_));

    FormComView(form).MenuViewFollow->trigger(); // on again, from the menu
    EXPECT_TRUE(shownOn(form));
    EXPECT_TRUE(lastRowShown(form));
    EXPECT_TRUE(forms::setting(forms::kFollowKey, false).toBool());

    // A scroll that turns it off is not a choice to remember.
    FormComView(form).ScrollIn->DoScroll(ScrollTop, 0);
    ASSERT_FALSE(form.follow());
    EXPECT_TRUE(forms::setting(forms::kFollowKey, false).toBool());
}

TEST_F(FollowModeTest, ANewSizeOrFormatKeepsTheLastRowInView) {
    TFormCom &form = *form_;
    form.tick().run();
    grow(form, FormComView(form).PanelIn->rowsPerPage() * 3);
    FormComView(form).MenuViewBin->trigger(); // fewer cells per row: many more rows
    EXPECT_TRUE(lastRowShown(form));
    form.resize(700, 300);
    QCoreApplication::processEvents();
    EXPECT_TRUE(lastRowShown(form));
    EXPECT_TRUE(form.follow());
}

} // namespace
} // namespace vexlor
