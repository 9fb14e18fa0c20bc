// The monitor window's view options: the time column (Show Time, Relative Time), the offsets,
// the groups of eight cells, follow mode (the Follow button and menu item, End), the size of the
// log font (Ctrl+Plus, Ctrl+Minus, Ctrl+0), the caption that names the port while the session is
// active, and the toolbar positions. All but the caption are remembered for the windows opened
// later.

#include "monitor/form_com.h"

#include "capture/serial.h"
#include "forms/combo_box.h"
#include "forms/settings_store.h"
#include "forms/toolbar.h"
#include "forms/toolbar_button.h"
#include "monitor/log_view.h"

#include <QAction>
#include <QMdiSubWindow>
#include <QMenu>

#include <algorithm>
#include <array>

namespace vexlor {

namespace {

// Log font sizes offered, in device-independent pixels: Qt scales them by the screen's scale
// factor, so a size looks the same on a high-density screen.
constexpr std::array<int, 15> kFontSteps = {7,  8,  9,  10, 11, 12, 13, 14,
                                            16, 18, 20, 24, 28, 32, 36};

} // namespace

void TFormCom::composeViewOptions() {
    ToolbarDisplay->addSeparator();
    ButtonFollow = new forms::TToolbarButton(QStringLiteral("Follow (End)"), ToolbarDisplay);
    ButtonFollow->setGroupIndex(3);
    ButtonFollow->setAllowAllUp(true); // a toggle
    ToolbarDisplay->addWidget(ButtonFollow);

    // Below Show ASCII: what else each row shows.
    MenuViewShowTime = MenuView->addAction(QStringLiteral("Show &Time"));
    MenuViewShowTime->setCheckable(true);
    MenuViewRelativeTime = MenuView->addAction(QStringLiteral("&Relative Time"));
    MenuViewRelativeTime->setCheckable(true);
    MenuViewOffsets = MenuView->addAction(QStringLiteral("&Offsets"));
    MenuViewOffsets->setCheckable(true);
    MenuViewGroups = MenuView->addAction(QStringLiteral("&Group by 8"));
    MenuViewGroups->setCheckable(true);
    MenuView->addSeparator();
    MenuViewFollow = MenuView->addAction(QStringLiteral("Follo&w"));
    MenuViewFollow->setCheckable(true);
    MenuViewEnd = MenuView->addAction(QStringLiteral("Go to &End"));
    MenuViewEnd->setShortcut(Qt::Key_End);
    MenuView->addSeparator();
    MenuViewLarger = MenuView->addAction(QStringLiteral("&Larger Font"));
    // Ctrl+Plus wants Shift on most layouts; Ctrl+= is the same key without it.
    MenuViewLarger->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    MenuViewSmaller = MenuView->addAction(QStringLiteral("S&maller Font"));
    MenuViewSmaller->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    MenuViewNormalSize = MenuView->addAction(QStringLiteral("&Normal Font Size"));
    MenuViewNormalSize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));

    // The user's own choices are remembered; a scroll that turns follow mode off or on is not.
    auto chooseFollow = [this](bool on) {
        setFollow(on);
        forms::storeSetting(forms::kFollowKey, on);
    };
    auto chooseFont = [this](int steps) {
        steps == 0 ? setLogFontPixels(kLogFontPixels) : zoomLogFont(steps);
        forms::storeSetting(forms::kLogFontKey, logFontPixels());
    };
    connect(ButtonFollow, &QToolButton::clicked, this,
            [this, chooseFollow] { chooseFollow(ButtonFollow->downState()); });
    connect(MenuViewFollow, &QAction::triggered, this, chooseFollow);
    connect(MenuViewEnd, &QAction::triggered, this, [chooseFollow] { chooseFollow(true); });
    connect(MenuViewLarger, &QAction::triggered, this, [chooseFont] { chooseFont(1); });
    connect(MenuViewSmaller, &QAction::triggered, this, [chooseFont] { chooseFont(-1); });
    connect(MenuViewNormalSize, &QAction::triggered, this, [chooseFont] { chooseFont(0); });
    auto chooseTime = [this] {
        const bool shown = MenuViewShowTime->isChecked();
        const bool relative = MenuViewRelativeTime->isChecked();
        setTimeShown(shown, relative);
        forms::storeSetting(forms::kShowTimeKey, shown);
        forms::storeSetting(forms::kRelativeTimeKey, relative);
    };
    connect(MenuViewShowTime, &QAction::triggered, this, chooseTime);
    connect(MenuViewRelativeTime, &QAction::triggered, this, chooseTime);
    connect(MenuViewOffsets, &QAction::triggered, this, [this](bool shown) {
        setOffsetsShown(shown);
        forms::storeSetting(forms::kOffsetsKey, shown);
    });
    connect(MenuViewGroups, &QAction::triggered, this, [this](bool shown) {
        setGroupsShown(shown);
        forms::storeSetting(forms::kGroupsKey, shown);
    });
    PanelIn->OnFollowChange = [this](bool on) { followShown(on); };
    // The subwindow takes the bare title whenever it changes: give it the shown one again.
    connect(this, &QWidget::windowTitleChanged, this, [this] { updateShownCaption(true); });

    restoreState(forms::setting(forms::kMonitorStateKey).toByteArray());
    setLogFontPixels(forms::setting(forms::kLogFontKey, kLogFontPixels).toInt());
    setTimeShown(forms::setting(forms::kShowTimeKey, false).toBool(),
                 forms::setting(forms::kRelativeTimeKey, false).toBool());
    setOffsetsShown(forms::setting(forms::kOffsetsKey, false).toBool());
    setGroupsShown(forms::setting(forms::kGroupsKey, false).toBool());
    const bool on = forms::setting(forms::kFollowKey, true).toBool();
    PanelIn->setFollow(on);
    followShown(on);
}

void TFormCom::setTimeShown(bool shown, bool relative) {
    MenuViewShowTime->setChecked(shown);
    MenuViewRelativeTime->setChecked(relative);
    // The kind of time is a choice of its own, kept while the column is off, but only the
    // shown column makes it matter.
    MenuViewRelativeTime->setEnabled(shown);
    const TimeColumn column = !shown     ? TimeColumn::Off
                              : relative ? TimeColumn::Relative
                                         : TimeColumn::Absolute;
    if (column == PanelIn->timeColumn()) {
        return;
    }
    PanelIn->setTimeColumn(column);
    PanelInResize(); // the cells move over by the column's width: fewer fit in a row
    PanelIn->paintIn()->update();
}

void TFormCom::setOffsetsShown(bool shown) {
    MenuViewOffsets->setChecked(shown);
    if (shown == PanelIn->offsetsShown()) {
        return;
    }
    PanelIn->setOffsetsShown(shown);
    PanelInResize(); // the cells move over by the offsets' width
    PanelIn->paintIn()->update();
}

void TFormCom::setGroupsShown(bool shown) {
    MenuViewGroups->setChecked(shown);
    if (shown == PanelIn->groupsShown()) {
        return;
    }
    PanelIn->setGroupsShown(shown);
    PanelInResize(); // the gaps take columns: fewer cells may fit in a row
    PanelIn->paintIn()->update();
}

bool TFormCom::follow() const {
    return PanelIn->follow();
}

void TFormCom::setFollow(bool on) {
    PanelIn->setFollow(on);
    followShown(on);
}

void TFormCom::followShown(bool on) {
    ButtonFollow->setDownState(on);
    MenuViewFollow->setChecked(on);
}

int TFormCom::logFontPixels() const {
    return PanelIn->font().pixelSize();
}

void TFormCom::setLogFontPixels(int pixels) {
    const int size = std::clamp(pixels, kFontSteps.front(), kFontSteps.back());
    if (size != logFontPixels()) {
        QFont font = PanelIn->font();
        font.setPixelSize(size);
        PanelIn->setFont(font); // the view lays itself out again in the new metrics
    }
}

void TFormCom::zoomLogFont(int steps) {
    const int now = logFontPixels();
    // The next offered size in the direction asked, from wherever the size stands now.
    auto it = std::lower_bound(kFontSteps.begin(), kFontSteps.end(), now);
    std::ptrdiff_t index = it - kFontSteps.begin();
    if (steps < 0 || (it != kFontSteps.end() && *it == now)) {
        index += steps;
    } else {
        index += steps - 1; // now lies between two steps: the larger one is the first step up
    }
    index = std::clamp<std::ptrdiff_t>(index, 0, std::ssize(kFontSteps) - 1);
    setLogFontPixels(kFontSteps[static_cast<std::size_t>(index)]);
}

QString TFormCom::shownCaption() const {
    if (!captionActive_) {
        return windowTitle();
    }
    return QStringLiteral("%1 \u2014 %2").arg(windowTitle(), ComboPort->currentText());
}

void TFormCom::updateShownCaption(bool force) {
    const bool active = SerialThread().active();
    const int port = ComboPort->currentIndex();
    if (!force && active == captionActive_ && port == captionPort_) {
        return; // the tick's usual case: two comparisons
    }
    captionActive_ = active;
    captionPort_ = port;
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        sub->setWindowTitle(shownCaption());
    }
    emit shownCaptionChanged();
}

void TFormCom::rememberLayout() {
    forms::storeSetting(forms::kMonitorStateKey, saveState());
}

} // namespace vexlor
