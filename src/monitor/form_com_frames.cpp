// The monitor window's frames: View > Frames, the rule each window keeps, the frame worker that
// follows the log (framed_log.h), and the progress of finding the frames of a loaded file.

#include "monitor/form_com.h"

#include "forms/dialogs.h"
#include "forms/status_bar.h"
#include "monitor/framed_log.h"
#include "monitor/log_view.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>

namespace vexlor {

namespace {

// Dereferences the parse result unchecked, so it may be given only texts known to parse: those
// passed to addRule below. Text typed by the user goes through the checked path in
// MenuViewFramesOtherClick.
FrameRule ruleOf(std::string_view text) {
    return *parseFrameRule(text).rule; // the menu's own rules always parse
}

} // namespace

void TFormCom::composeFrames() {
    auto *serial = serial_.get();
    framed_ = std::make_unique<FramedLog>([serial] { return serial->view(); },
                                          [serial] { return serial->stamps(); });
    // Called on the worker after each slice: many slices make one pass of the event loop.
    auto pending = std::make_shared<std::atomic<bool>>(false);
    framed_->onProgress = [this, pending] {
        if (pending->exchange(true)) {
            return;
        }
        QMetaObject::invokeMethod(
            PanelIn,
            [this, pending] {
                pending->store(false);
                PanelIn->framesGrew();
                showFramingProgress();
                decodeGrew();
            },
            Qt::QueuedConnection);
    };
    PanelIn->setFramedLog(framed_.get());
    LabelFramesProgress = new QLabel(StatusBar);
    StatusBar->addPermanentWidget(LabelFramesProgress);
    LabelFramesProgress->hide();

    MenuView->addSeparator();
    MenuViewFrames = MenuView->addMenu(QStringLiteral("Fr&ames"));
    auto *group = new QActionGroup(this);
    auto addRule = [this, group](const QString &title, std::string_view rule) {
        QAction *item = MenuViewFrames->addAction(title);
        item->setCheckable(true);
        item->setData(QString::fromUtf8(rule.data(), static_cast<qsizetype>(rule.size())));
        group->addAction(item);
        connect(item, &QAction::triggered, this, [this, rule] {
            command([this, rule] { pickViewFraming(ViewFraming{ruleOf(rule)}); });
        });
        return item;
    };
    MenuViewFramesChunk = addRule(QStringLiteral("&Chunk (Rows as Captured)"), "chunk");
    MenuViewFrames->addSeparator();
    MenuViewFramesModbus = addRule(QStringLiteral("&Modbus RTU, 3.5 Characters"), "modbus");
    MenuViewFramesGap = addRule(QStringLiteral("&Gap of 20 ms"), "gap=20ms");
    MenuViewFramesLine = addRule(QStringLiteral("&Line Feed (0A)"), "delim=0A");
    MenuViewFramesLength = addRule(QStringLiteral("Length of &8 Bytes"), "length=8");
    MenuViewFrames->addSeparator();
    MenuViewFramesOther = MenuViewFrames->addAction(QStringLiteral("&Other Rule\u2026"));
    MenuViewFramesOther->setCheckable(true);
    group->addAction(MenuViewFramesOther);
    connect(MenuViewFramesOther, &QAction::triggered, this,
            [this] { command([this] { MenuViewFramesOtherClick(); }); });
    showFramingChecks();
    composeDecode();
}

void TFormCom::MenuViewFramesOtherClick() {
    const std::string now = frameRuleText(framing_.rule);
    const QString typed = forms::dialogs().askText(
        this, QStringLiteral("Frames"),
        QStringLiteral("Frame rule (%1):").arg(QString::fromUtf8(kFrameRuleForms)),
        QString::fromStdString(now));
    if (typed.isEmpty()) {
        showFramingChecks(); // the item checked itself: put the check back
        return;
    }
    const FrameRuleParse parsed = parseFrameRule(typed.toStdString());
    if (!parsed.rule) {
        showFramingChecks();
        forms::dialogs().error(this, QString::fromStdString(parsed.error));
        return;
    }
    pickViewFraming(ViewFraming{*parsed.rule});
}

void TFormCom::showFramingChecks() {
    const QString rule = QString::fromStdString(frameRuleText(framing_.rule));
    bool preset = false;
    for (QAction *item : {MenuViewFramesChunk, MenuViewFramesModbus, MenuViewFramesGap,
                          MenuViewFramesLine, MenuViewFramesLength}) {
        const bool match = ruleOf(item->data().toString().toStdString()) == framing_.rule;
        item->setChecked(match);
        preset = preset || match;
    }
    MenuViewFramesOther->setChecked(!preset);
    MenuViewFramesOther->setText(preset ? QStringLiteral("&Other Rule\u2026")
                                        : QStringLiteral("&Other Rule (%1)\u2026").arg(rule));
}

// Falls back only if the rule needs times, the log has entries and there is not one stamp. A gap
// rule on an empty log is kept; on 500 entries without stamps it becomes the default rule, with a
// notice.
FrameRule TFormCom::usableRule(const FrameRule &rule) {
    if (!rule.needsTimes() || SerialThread().view().entries() == 0 ||
        SerialThread().stamps().stampCount() > 0) {
        return rule; // a log that is still empty gets its times as it grows
    }
    showNotice("Frames by quiet time need the times of the log, and this log has none: it is "
               "shown in rows as captured (chunk).");
    return FrameRule{};
}

void TFormCom::applyViewFraming(const ViewFraming &framing) {
    framing_ = ViewFraming{usableRule(framing.rule)};
    const PortConfig config = portConfig();
    framed_->setRule(framing_.rule, lineTimingOf(config.baudRate, config.dataBits, config.parity));
    // A window that shows a stored log (not capturing) has all of it: its last frame closes.
    if (!SerialThread().active()) {
        framed_->finishWhenDone();
    }
    showFramingChecks();
    showFramingProgress();
    PanelInResize();
    const std::int64_t mark = matchShown();
    if (mark >= 0) {
        PanelIn->showEntry(mark); // the match stays in view in the new rows
    }
    PanelIn->paintIn()->update();
}

// A capture's frames keep up with it as it grows: only a log that stands still, whose frames
// may take seconds to find (a large file), shows how far they have come.
void TFormCom::showFramingProgress() {
    const std::int64_t entries = SerialThread().view().entries();
    const bool finding =
        framed_->active() && !SerialThread().active() && entries > 0 && !framed_->caughtUp();
    if (finding) {
        const std::int64_t percent = framed_->entriesTaken() * 100 / entries;
        LabelFramesProgress->setText(QStringLiteral("Finding frames\u2026 %1 %").arg(percent));
    }
    LabelFramesProgress->setVisible(finding);
}

void TFormCom::haltFraming() {
    framed_->setDecoder(std::nullopt);
    framed_->setRule(FrameRule{}, std::nullopt);
}

void TFormCom::restartFraming(bool finished) {
    forgetSelectedFrame(); // its frame is gone with the old log
    framed_->setDecoder(decoder_);
    applyViewFraming(framing_);
    if (finished) {
        framed_->finishWhenDone();
        showFramingProgress();
    }
}

} // namespace vexlor
