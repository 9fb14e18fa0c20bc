// The monitor window's decoding: View > Decode As, the framing a decoder brings, the detail pane
// of the frame clicked, the bad frames one after another, and the view rules a session keeps.

#include "monitor/form_com.h"

#include "capture/serial.h"
#include "decode/session_view_rules.h"
#include "decode/user_frame_store.h"
#include "decode/verdict_text.h"
#include "forms/dialogs.h"
#include "forms/dock_pane.h"
#include "forms/help_context.h"
#include "forms/settings_store.h"
#include "monitor/decode_pane.h"
#include "monitor/decoded_log.h"
#include "monitor/framed_log.h"
#include "monitor/log_view.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMetaObject>
#include <QTreeWidget>

#include <cstring>

namespace vexlor {

namespace {

std::string savedFormatsPath() {
    return userFramesPath(forms::settingsFilePath().toStdString());
}

UserFrameFile savedFormats() {
    return readUserFrames(savedFormatsPath()).file;
}

QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr const char *kFormatExample =
    "sensor: start=AA 55; length=at 2 size 1 big counts payload; checksum=xor-8 over 2..-2 at -1";

} // namespace

void TFormCom::composeDecode() {
    MenuViewDecode = MenuView->addMenu(QStringLiteral("&Decode As"));
    // Saved formats may have changed in another window or in vexlor-cli since.
    connect(MenuViewDecode, &QMenu::aboutToShow, this, [this] { fillDecodeMenu(); });
    fillDecodeMenu();

    MenuViewBadNext = MenuView->addAction(QStringLiteral("Next &Bad Frame"));
    MenuViewBadNext->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    connect(MenuViewBadNext, &QAction::triggered, this,
            [this] { command([this] { FindBadFrame(true); }); });
    MenuViewBadPrevious = MenuView->addAction(QStringLiteral("Previous Bad Frame"));
    MenuViewBadPrevious->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    connect(MenuViewBadPrevious, &QAction::triggered, this,
            [this] { command([this] { FindBadFrame(false); }); });

    DockDecode =
        new forms::TDockPane(QStringLiteral("Frame Details"), QStringLiteral("frameDetails"), this);
    PaneDecode = new DecodePane(DockDecode);
    DockDecode->setWidget(PaneDecode);
    forms::setHelpContext(DockDecode, -1050);
    MenuViewDetails = DockDecode->toggleViewAction();
    MenuViewDetails->setText(QStringLiteral("Frame Detail&s"));
    MenuView->addAction(MenuViewDetails);

    PanelIn->OnEntryPressed = [this](std::int64_t entry) { selectFrameOfEntry(entry); };
    PaneDecode->OnPeerActivated = [this](std::int32_t frame) {
        command([this, frame] { selectFrame(frame); });
    };
    PaneDecode->OnFieldSelected = [this](std::int64_t first, std::int32_t count) {
        if (count > 0) {
            PanelIn->setMark(first, count);
        } else if (selectedFrame_ >= 0 && selectedFrame_ < framed_->frames().count()) {
            const Frame frame = framed_->frames().frame(selectedFrame_);
            PanelIn->setMark(frame.first, frame.count);
        }
    };
}

// The items are remade after the command that changed the choice: the item chosen is still
// running its own handler.
void TFormCom::refillDecodeMenu() {
    QMetaObject::invokeMethod(
        this, [this] { fillDecodeMenu(); }, Qt::QueuedConnection);
}

void TFormCom::fillDecodeMenu() {
    MenuViewDecode->clear();
    // The group of the items just removed goes with them.
    qDeleteAll(MenuViewDecode->findChildren<QActionGroup *>(QString(), Qt::FindDirectChildrenOnly));
    auto *group = new QActionGroup(MenuViewDecode);
    auto add = [this, group](const QString &title, const std::optional<DecoderChoice> &choice) {
        QAction *item = MenuViewDecode->addAction(title);
        item->setCheckable(true);
        item->setChecked(choice == decoder_);
        group->addAction(item);
        connect(item, &QAction::triggered, this,
                [this, choice] { command([this, choice] { applyViewDecoder(choice); }); });
        return item;
    };
    MenuViewDecodeNone = add(QStringLiteral("&None"), std::nullopt);
    MenuViewDecode->addSeparator();
    for (const DecoderEntry &entry : builtInDecoders()) {
        add(qText(entry.title), DecoderChoice{std::string(entry.name), std::nullopt});
    }
    const UserFrameFile saved = savedFormats();
    bool shownDecoder = !decoder_ || !decoder_->user;
    if (!saved.formats.empty()) {
        MenuViewDecode->addSeparator();
    }
    for (const UserFrameFormat &format : saved.formats) {
        const DecoderChoice choice{format.name, format};
        shownDecoder = shownDecoder || choice == *decoder_;
        add(QString::fromStdString(format.name), choice);
    }
    // A format that came with a loaded session but is not saved here stays selectable.
    if (!shownDecoder) {
        add(QString::fromStdString(decoder_->name), decoder_);
    }
    MenuViewDecode->addSeparator();
    MenuViewDecodeDefine = MenuViewDecode->addAction(QStringLiteral("D&efine Frame Format\u2026"));
    connect(MenuViewDecodeDefine, &QAction::triggered, this,
            [this] { command([this] { MenuViewDecodeDefineClick(); }); });
}

void TFormCom::applyViewDecoder(const std::optional<DecoderChoice> &choice) {
    decoder_ = choice;
    PanelIn->setMark(0, 0);
    framed_->setDecoder(decoder_);
    if (!rulePicked_) {
        framing_ = ViewFraming{decoder_ ? defaultFrameRule(*decoder_) : FrameRule{}};
    }
    applyViewFraming(framing_);
    forgetSelectedFrame();
    if (decoder_) {
        DockDecode->show();
    }
    refillDecodeMenu();
}

void TFormCom::pickViewFraming(const ViewFraming &framing) {
    rulePicked_ = true;
    applyViewFraming(framing);
}

void TFormCom::MenuViewDecodeDefineClick() {
    const QString typed = forms::dialogs().askText(
        this, QStringLiteral("Define Frame Format"),
        QStringLiteral("Frame format (NAME: start=HEX; end=HEX; length=at N size N big|little "
                       "counts frame|after-field|payload adjust N; checksum=KIND over A..B at C "
                       "big|little; max=N):"),
        decoder_ && decoder_->user ? QString::fromStdString(formatUserFrame(*decoder_->user))
                                   : QString::fromUtf8(kFormatExample));
    if (typed.isEmpty()) {
        refillDecodeMenu(); // the checks as they were
        return;
    }
    const UserFrameParse parsed = parseUserFrame(typed.toStdString());
    if (!parsed.format) {
        refillDecodeMenu();
        forms::dialogs().error(this, QStringLiteral("The frame format is not valid: %1")
                                         .arg(QString::fromStdString(parsed.error)));
        return;
    }
    std::vector<UserFrameFormat> formats = savedFormats().formats;
    putUserFrameFormat(formats, *parsed.format);
    const std::string path = savedFormatsPath();
    if (const int code = writeUserFrames(path, formats); code != 0) {
        forms::dialogs().error(
            this, QStringLiteral("The frame format could not be saved in "
                                 "\"%1\": %2. It is used in this window only.")
                      .arg(QString::fromStdString(path), QString::fromUtf8(std::strerror(code))));
    }
    applyViewDecoder(DecoderChoice{parsed.format->name, *parsed.format});
}

void TFormCom::decodeGrew() {
    if (selectedFrame_ >= 0) {
        showSelectedFrame(); // a request's check changes when its answer comes
    }
}

void TFormCom::selectFrameOfEntry(std::int64_t entry) {
    if (!PanelIn->decoding()) {
        return;
    }
    const std::optional<std::int32_t> frame =
        framed_->frames().frameOf(static_cast<std::int32_t>(entry));
    if (!frame || *frame >= framed_->framesCounted()) {
        return; // a frame still in the making
    }
    selectedFrame_ = *frame;
    const Frame shown = framed_->frames().frame(*frame);
    PanelIn->setMark(shown.first, shown.count);
    showSelectedFrame();
}

void TFormCom::selectFrame(std::int32_t index) {
    if (!PanelIn->decoding() || index < 0 || index >= framed_->framesCounted()) {
        return;
    }
    selectedFrame_ = index;
    const Frame frame = framed_->frames().frame(index);
    setFollow(false); // the frame stays in view as the log grows
    PanelIn->setMark(frame.first, frame.count);
    PanelIn->showEntry(frame.first);
    showSelectedFrame();
}

void TFormCom::forgetSelectedFrame() {
    selectedFrame_ = -1;
    if (PaneDecode != nullptr) {
        PaneDecode->showNothing(decoder_
                                    ? QStringLiteral("Click a frame in the log to see its fields.")
                                    : QStringLiteral("No decoder: View > Decode As picks one."));
    }
}

void TFormCom::showSelectedFrame() {
    const DecodedLog *decoded = framed_->decoded();
    const FrameView frames = framed_->frames();
    if (decoded == nullptr || selectedFrame_ < 0 || selectedFrame_ >= frames.count()) {
        return;
    }
    const std::optional<FrameCheck> check = decoded->check(selectedFrame_);
    FrameDescription description;
    if (!check || !decoded->describe(SerialThread().view(), frames, selectedFrame_, description)) {
        PaneDecode->showNothing(QStringLiteral("Frame %1 is not decoded yet.").arg(selectedFrame_));
        return;
    }
    if (PaneDecode->frameShown() == selectedFrame_ &&
        PaneDecode->heading().contains(QString::fromStdString(description.summary)) &&
        PaneDecode->fields()->topLevelItemCount() == static_cast<int>(description.fields.size())) {
        // The same frame: keep the field the user selected, refresh only the heading.
        const int field =
            PaneDecode->fields()->indexOfTopLevelItem(PaneDecode->fields()->currentItem());
        PaneDecode->showFrame(selectedFrame_, frames.frame(selectedFrame_), *check, description);
        PaneDecode->selectField(field);
        return;
    }
    PaneDecode->showFrame(selectedFrame_, frames.frame(selectedFrame_), *check, description);
}

void TFormCom::FindBadFrame(bool forward) {
    const std::int32_t before = selectedFrame_;
    const QString said = stepBadFrame(forward);
    if (selectedFrame_ == before || framed_->decoded() == nullptr) {
        forms::dialogs().information(this, said);
    }
}

QString TFormCom::stepBadFrame(bool forward) {
    const DecodedLog *decoded = framed_->decoded();
    if (decoded == nullptr) {
        return QStringLiteral("Bad frames are found by a decoder: pick one under View > Decode As "
                              "first.");
    }
    const std::int32_t from = selectedFrame_ >= 0 ? selectedFrame_
                              : forward           ? -1
                                                  : framed_->framesCounted();
    const std::optional<std::int32_t> next = decoded->nextBad(from, forward);
    if (!next || *next >= framed_->framesCounted()) {
        const QString where = selectedFrame_ < 0 ? QStringLiteral("in the log")
                              : forward ? QStringLiteral("after frame %1").arg(selectedFrame_)
                                        : QStringLiteral("before frame %1").arg(selectedFrame_);
        return QStringLiteral("No bad frame %1.").arg(where);
    }
    selectFrame(*next);
    const std::optional<FrameCheck> check = decoded->check(*next);
    return QStringLiteral("Frame %1: %2")
        .arg(*next)
        .arg(check ? QString::fromStdString(verdictText(*check)) : QString());
}

void TFormCom::takeStoredViewRules(const ViewRulesRead &stored, TrailerStatus times,
                                   const QString &path) {
    // Bytes after the log that are no trailer are passed over in silence, and a trailer that
    // failed as a whole was told with the times already: only a section's own problem is news.
    ViewRulesRead read = stored;
    for (TrailerStatus *status : {&read.frameRule, &read.decoder}) {
        if (*status == TrailerStatus::BadMagic ||
            (*status == times && times != TrailerStatus::Ok)) {
            *status = TrailerStatus::Absent;
        }
    }
    const SessionViewRulesLoad load = sessionViewRulesOf(read, savedFormats());
    for (const std::string &notice : load.notices) {
        forms::dialogs().notice(
            this, QStringLiteral("\"%1\": %2").arg(path, QString::fromStdString(notice)));
    }
    if (load.decoderStored) {
        decoder_ = load.rules.decoder;
    }
    if (load.ruleStored) {
        framing_ = ViewFraming{load.rules.rule};
        rulePicked_ = !decoder_ || defaultFrameRule(*decoder_) != framing_.rule;
    }
    if (load.decoderStored || load.ruleStored) {
        refillDecodeMenu(); // the load's framing guard forgets the frame selected
    }
}

} // namespace vexlor
