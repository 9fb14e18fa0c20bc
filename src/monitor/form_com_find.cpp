// The monitor window's find bar: Ctrl+F, the search on the finder's thread, and showing the
// match it finds.

#include "monitor/form_com.h"

#include "capture/serial.h"
#include "forms/help_context.h"
#include "monitor/find_bar.h"
#include "monitor/log_finder.h"
#include "monitor/log_view.h"

#include <QAction>
#include <QBoxLayout>
#include <QMenu>

namespace vexlor {

void TFormCom::composeFind() {
    BarFind = new FindBar(Panel);
    BarFind->hide();
    auto *layout = qobject_cast<QBoxLayout *>(Panel->layout());
    layout->addWidget(BarFind);
    layout->setStretchFactor(PanelIn, 1);
    forms::setHelpContext(BarFind, -1040);
    finder_ = new LogFinder(this);
    finder_->OnFinished = [this](const FindOutcome &outcome) { findFinished(outcome); };

    MenuView->addSeparator();
    MenuViewFind = MenuView->addAction(QStringLiteral("&Find\u2026"));
    MenuViewFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(MenuViewFind, &QAction::triggered, this, [this] { MenuViewFindClick(); });

    BarFind->OnFind = [this](SearchStep step) { FindStep(step); };
    BarFind->OnClose = [this] {
        finder_->stop();
        PanelIn->setMark(0, 0);
        matchEntry_ = -1;
        lineMatch_ = {};
        BarFind->setStatus({});
    };
    // A changed query keeps the match as the place to go on from, but the text about it is
    // stale.
    BarFind->OnQueryChange = [this] {
        if (!finder_->busy()) {
            BarFind->setStatus({});
        }
    };
}

void TFormCom::MenuViewFindClick() {
    BarFind->open();
}

bool TFormCom::findBusy() const {
    return finder_->busy();
}

void TFormCom::FindStep(SearchStep step) {
    if (closed_) {
        return;
    }
    const FindQuery query = BarFind->query();
    if (query.badFrames) {
        finder_->stop();
        BarFind->setStatus(stepBadFrame(step == SearchStep::Next));
        return;
    }
    if (query.lineEvent) {
        findLineEventStep(query, step); // form_com_lines.cpp
        return;
    }
    const FindPattern read = readFindQuery(query);
    if (!read.error.isEmpty()) {
        finder_->stop();
        BarFind->setStatus(read.error, true);
        return;
    }
    // After a change of the query, Next looks at the match's own place first: "0D" found there
    // and widened to "0D 0A" finds the same place again if it matches.
    std::int64_t current = matchEntry_;
    if (current >= 0 && step == SearchStep::Next && !(query == matchQuery_)) {
        --current;
    }
    searchQuery_ = query;
    BarFind->setStatus(QStringLiteral("Searching\u2026"));
    finder_->start(SerialThread().view(), read.pattern, static_cast<std::int32_t>(current), step);
}

void TFormCom::findFinished(const FindOutcome &outcome) {
    if (outcome.result.status != SearchStatus::Found) {
        PanelIn->setMark(0, 0);
        matchEntry_ = -1;
        BarFind->setStatus(notFoundText(searchQuery_, readFindQuery(searchQuery_).pattern));
        return;
    }
    matchEntry_ = outcome.result.entry;
    matchQuery_ = searchQuery_;
    // The match stays in view: following the log would scroll it away at the next growth.
    setFollow(false);
    // The search read a snapshot that may be longer than the length the view counts: let the
    // tick take the log's length first, so that the match's row is within the scroll range.
    if (2 * (std::int64_t{outcome.result.entry} + outcome.length) > PanelIn->lastLen()) {
        tick_->run();
    }
    PanelIn->setMark(outcome.result.entry, outcome.length);
    PanelIn->showEntry(outcome.result.entry);
    BarFind->setStatus(foundText(outcome.ordinal, outcome.total, outcome.result.wrapped));
}

void TFormCom::forgetFind() {
    if (finder_ == nullptr) {
        return;
    }
    finder_->stop();
    PanelIn->setMark(0, 0);
    matchEntry_ = -1;
    lineMatch_ = {};
    BarFind->setStatus({});
}

} // namespace vexlor
