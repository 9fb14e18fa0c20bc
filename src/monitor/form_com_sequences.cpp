// Sequences on the monitor window: the dock of send items and answer rules, Ctrl+1 to Ctrl+9 for
// the first nine items, Action > Send File..., and the sequence file each port remembers.
//
// The logic is the core's: the items' bytes and the file format (sequence/), the repeats and
// the file send (SequenceDriver, fed from the window's tick through the same SendHandoff as the
// send line, so everything goes out in the order asked for and is logged as transmitted), and
// the answers (an AnswerEngine the capture thread consults after every read of the monitored
// port). The window holds the set, rebuilds the engine when the set changes, and shows counts
// and progress at each refresh.
//
// A repeat or a file send belongs to the session: when the session ends (Active off, a port
// lost for good, Clear, closing) repeats stop and a file send is cancelled; answers only ever
// see what the monitored port receives, so they need no such care.
#include "monitor/form_com.h"

#include "forms/dialogs.h"
#include "forms/settings_store.h"
#include "monitor/log_view.h"
#include "monitor/sequences_dock.h"
#include "monitor/window_sequences.h"
#include "sequence/answer_engine.h"
#include "sequence/sequence_driver.h"
#include "sequence/sequence_file.h"
#include "sessionfile/session_store.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <string>

namespace vexlor {

namespace {

constexpr const char *kFileDelayKey = "sequences/fileDelayMs"; // Send File's pause per line
constexpr int kMaxFileDelayMs = 60000;

const QString kSequenceFilter = QStringLiteral("Sequence file (*.seq)|*.seq|All files (*)|*");

std::string settingKeyFor(int portIndex) {
    return "sequences/COM" + std::to_string(portIndex + 1);
}

QString errorList(const SequenceFileRead &read) {
    QString text;
    for (const SequenceLineError &error : read.errors) {
        text += QStringLiteral("\n") + QString::fromStdString(describe(error));
    }
    return text;
}

} // namespace

void TFormCom::composeSequences() {
    seq_ = std::make_unique<Sequences>();
    seq_->driver = std::make_unique<SequenceDriver>(SerialThread(), sends_);
    seq_->due = new QTimer(this);
    seq_->due->setSingleShot(true);
    connect(seq_->due, &QTimer::timeout, this, [this] { command([] {}); });

    SequencesDock::Callbacks callbacks;
    callbacks.send = [this](int item) { command([this, item] { sendSequenceItem(item); }); };
    callbacks.repeat = [this](int item, bool on) {
        command([this, item, on] { setSequenceRepeat(item, on); });
    };
    callbacks.enableRule = [this](int rule, bool on) {
        command([this, rule, on] { setAnswerEnabled(rule, on); });
    };
    callbacks.add = [this] { command([this] { editSequenceLine(false, -1); }); };
    callbacks.editItem = [this](int item) {
        command([this, item] { editSequenceLine(false, item); });
    };
    callbacks.editRule = [this](int rule) {
        command([this, rule] { editSequenceLine(true, rule); });
    };
    callbacks.remove = [this](bool rules, int row) {
        command([this, rules, row] { removeSequenceLine(rules, row); });
    };
    callbacks.load = [this] { command([this] { MenuSequencesLoadClick(); }); };
    callbacks.save = [this] { command([this] { MenuSequencesSaveClick(); }); };
    callbacks.cancelFile = [this] { command([this] { seq_->driver->cancelFile(); }); };
    DockSequences = new SequencesDock(this, std::move(callbacks));
    addDockWidget(Qt::RightDockWidgetArea, DockSequences);
    DockSequences->hide();

    MenuAction->addSeparator();
    MenuActionSendFile = MenuAction->addAction(QStringLiteral("Send &File\u2026"));
    connect(MenuActionSendFile, &QAction::triggered, this,
            [this] { command([this] { MenuActionSendFileClick(); }); });
    MenuActionSequences = MenuAction->addMenu(QStringLiteral("Se&quences"));
    for (int i = 0; i < 9; ++i) {
        QAction *key = MenuActionSequences->addAction(QString());
        key->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)));
        connect(key, &QAction::triggered, this,
                [this, i] { command([this, i] { sendSequenceItem(i); }); });
        MenuSequenceKeys.push_back(key);
    }
    MenuActionSequences->addSeparator();
    connect(MenuActionSequences->addAction(QStringLiteral("&Load\u2026")), &QAction::triggered,
            this, [this] { command([this] { MenuSequencesLoadClick(); }); });
    connect(MenuActionSequences->addAction(QStringLiteral("&Save\u2026")), &QAction::triggered,
            this, [this] { command([this] { MenuSequencesSaveClick(); }); });
    MenuActionStopRepeats = MenuActionSequences->addAction(QStringLiteral("S&top Repeats"));
    connect(MenuActionStopRepeats, &QAction::triggered, this,
            [this] { command([this] { seq_->driver->stopAllRepeats(); }); });

    MenuViewSequences = DockSequences->toggleViewAction();
    MenuViewSequences->setText(QStringLiteral("Se&quences"));
    MenuView->addSeparator();
    MenuView->addAction(MenuViewSequences);

    adoptSequences({}, {});
}

const SequenceSet &TFormCom::sequenceSet() const {
    return seq_->set;
}

const QString &TFormCom::sequenceFile() const {
    return seq_->file;
}

SequenceDriver &TFormCom::sequenceDriver() const {
    return *seq_->driver;
}

const AnswerEngine *TFormCom::answerEngine() const {
    return seq_->answers.get();
}

void TFormCom::adoptSequences(SequenceSet set, const QString &file) {
    seq_->driver->stopAllRepeats();
    seq_->set = std::move(set);
    seq_->file = file;
    // Every read after this takes the new rules; the hit counts start again with them. The
    // marks the old rules made stay with the log.
    takeAnswerMarks();
    seq_->answers = seq_->set.rules.empty() ? nullptr : std::make_shared<AnswerEngine>(seq_->set);
    SerialThread().setAnswers(seq_->answers);
    seq_->marksTaken = 0;
    DockSequences->showSet(seq_->set, file);
    for (int i = 0; i < static_cast<int>(MenuSequenceKeys.size()); ++i) {
        QAction *key = MenuSequenceKeys[static_cast<std::size_t>(i)];
        const bool present = i < static_cast<int>(seq_->set.items.size());
        key->setText(present ? QStringLiteral("Send &%1: %2")
                                   .arg(i + 1)
                                   .arg(QString::fromStdString(
                                       seq_->set.items[static_cast<std::size_t>(i)].name))
                             : QStringLiteral("Item %1 (none)").arg(i + 1));
        key->setEnabled(present);
    }
    refreshSequences();
    if (seq_->answers && !seq_->answers->problems().empty()) {
        QString text = QStringLiteral("These answer rules will not answer:");
        for (const AnswerRuleProblem &problem : seq_->answers->problems()) {
            text += QStringLiteral("\nrule %1: %2")
                        .arg(problem.rule + 1)
                        .arg(QString::fromStdString(problem.error.reason));
        }
        showNotice(text.toStdString());
    }
}

bool TFormCom::loadSequences(const QString &path, bool quiet) {
    SequenceFileRead read = loadSequenceFile(path.toStdString());
    if (!read.fileError.empty()) {
        if (!quiet) {
            forms::dialogs().error(this, QString::fromStdString(read.fileError));
        }
        return false;
    }
    if (!read.errors.empty()) {
        // The good lines load; the user learns which were left out and why.
        showNotice((QStringLiteral("%1: these lines were left out:").arg(path) + errorList(read))
                       .toStdString());
    }
    adoptSequences(std::move(read.set), path);
    return true;
}

void TFormCom::rememberSequenceFile() {
    forms::storeSetting(settingKeyFor(selection().port).c_str(), seq_->file);
}

void TFormCom::loadRememberedSequences() {
    if (!seq_->set.items.empty() || !seq_->set.rules.empty()) {
        return; // the user's set stays; a port's file is offered only to an empty dock
    }
    const QString path = forms::setting(settingKeyFor(selection().port).c_str()).toString();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        loadSequences(path, true);
    }
}

SequenceKeeps TFormCom::sequencesToStore() const {
    SequenceKeeps keeps;
    if (!seq_->set.items.empty() || !seq_->set.rules.empty()) {
        keeps.sequences = formatSequenceText(seq_->set);
    }
    keeps.marks = seq_->marks;
    if (seq_->answers) {
        seq_->answers->appendMarksFrom(seq_->marksTaken, keeps.marks);
    }
    return keeps;
}

void TFormCom::takeAnswerMarks() {
    if (!seq_ || !seq_->answers) {
        return;
    }
    if (seq_->answers->markCount() <= seq_->marksTaken) {
        return;
    }
    std::vector<std::int32_t> &marks = seq_->marks;
    const std::size_t before = marks.size();
    seq_->marksTaken = seq_->answers->appendMarksFrom(seq_->marksTaken, marks);
    // Each engine marks in order; a loaded session's marks may lie past the new ones.
    if (before > 0 && before < marks.size() && marks[before] <= marks[before - 1]) {
        std::sort(marks.begin(), marks.end());
        marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    }
    PanelIn->setAnswerMarks(marks);
}

void TFormCom::replaceAnswerMarks(std::vector<std::int32_t> marks) {
    if (!seq_) {
        return;
    }
    if (seq_->answers) {
        seq_->marksTaken = seq_->answers->markCount(); // made on the log that went
    }
    seq_->marks = std::move(marks);
    PanelIn->setAnswerMarks(seq_->marks);
}

void TFormCom::takeStoredSequences(const std::string &text, const QString &sessionPath) {
    SequenceFileRead read = parseSequenceText(text);
    if (!read.errors.empty()) {
        // Written by a later version, perhaps: the lines this one knows still load.
        showNotice(
            (QStringLiteral("%1: these lines of its sequences were left out:").arg(sessionPath) +
             errorList(read))
                .toStdString());
    }
    adoptSequences(std::move(read.set), {});
    DockSequences->showSet(seq_->set,
                           QStringLiteral("From %1").arg(QFileInfo(sessionPath).fileName()));
}

void TFormCom::MenuSequencesLoadClick() {
    forms::FileDialogOptions options;
    options.title = QStringLiteral("Open Sequence File");
    options.filter = kSequenceFilter;
    options.defaultSuffix = QStringLiteral("seq");
    options.folder = forms::lastFolder();
    const QString path = forms::dialogs().openFileName(this, options);
    if (path.isEmpty()) {
        return;
    }
    forms::rememberFolderOf(path);
    if (loadSequences(path, false)) {
        rememberSequenceFile();
        DockSequences->show();
    }
}

void TFormCom::MenuSequencesSaveClick() {
    forms::FileDialogOptions options;
    options.title = QStringLiteral("Save Sequence File");
    options.filter = kSequenceFilter;
    options.defaultSuffix = QStringLiteral("seq");
    options.folder = forms::lastFolder();
    options.fileName = QFileInfo(seq_->file).fileName();
    const QString path = forms::dialogs().saveFileName(this, options);
    if (path.isEmpty()) {
        return;
    }
    forms::rememberFolderOf(path);
    const std::string why = saveSequenceFile(path.toStdString(), seq_->set);
    if (!why.empty()) {
        forms::dialogs().error(this, QString::fromStdString(why));
        return;
    }
    seq_->file = path;
    DockSequences->showSet(seq_->set, path);
    rememberSequenceFile();
}

void TFormCom::sendSequenceItem(int index) {
    if (index < 0 || index >= static_cast<int>(seq_->set.items.size())) {
        return;
    }
    if (!SerialThread().active() || refuseSendWhileLost()) {
        return; // as the send line: nothing goes out while no session is active
    }
    const SequenceError error =
        seq_->driver->send(seq_->set.items[static_cast<std::size_t>(index)]);
    if (error.failed()) {
        forms::dialogs().error(this, QString::fromStdString(describe(error)));
    }
}

void TFormCom::setSequenceRepeat(int index, bool on) {
    if (index < 0 || index >= static_cast<int>(seq_->set.items.size())) {
        return;
    }
    const SendItem &item = seq_->set.items[static_cast<std::size_t>(index)];
    if (!on) {
        seq_->driver->stopRepeat(item.name);
    } else if (SerialThread().active() && !refuseSendWhileLost()) {
        const SequenceError error = seq_->driver->startRepeat(item);
        if (error.failed()) {
            forms::dialogs().error(this, QString::fromStdString(describe(error)));
        }
    }
    refreshSequences();
}

void TFormCom::setAnswerEnabled(int index, bool on) {
    if (index < 0 || index >= static_cast<int>(seq_->set.rules.size())) {
        return;
    }
    seq_->set.rules[static_cast<std::size_t>(index)].enabled = on; // saved as the user left it
    if (seq_->answers) {
        seq_->answers->setEnabled(static_cast<std::size_t>(index), on);
    }
    refreshSequences();
}

void TFormCom::editSequenceLine(bool rule, int index) {
    SequenceSet one;
    QString caption = QStringLiteral("Add");
    if (index >= 0) {
        if (rule && index < static_cast<int>(seq_->set.rules.size())) {
            one.rules.push_back(seq_->set.rules[static_cast<std::size_t>(index)]);
            caption = QStringLiteral("Edit Answer");
        } else if (!rule && index < static_cast<int>(seq_->set.items.size())) {
            one.items.push_back(seq_->set.items[static_cast<std::size_t>(index)]);
            caption = QStringLiteral("Edit Item");
        } else {
            return;
        }
    }
    QString initial = QString::fromStdString(formatSequenceText(one)).trimmed();
    if (initial.isEmpty()) {
        initial = QStringLiteral("item Name = text:");
    }
    const QString typed = forms::dialogs().askText(
        this, caption,
        QStringLiteral("A line as the sequence file writes it, e.g.\n"
                       "item Poll = hex:01 03 00 00 00 0A ; crc=crc16modbus ; every=500\n"
                       "answer text:PING\\r\\n => Pong ; delay=10"),
        initial);
    if (typed.isEmpty()) {
        return;
    }
    // A rule names an item: it is read after the items of the set, as it would stand in their
    // file, and its errors are told as those of the one line typed.
    const bool typedRule = typed.trimmed().startsWith(QStringLiteral("answer"));
    SequenceSet context;
    if (typedRule) {
        context.items = seq_->set.items;
    }
    const std::string before = formatSequenceText(context);
    const std::size_t offset =
        static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    SequenceFileRead read = parseSequenceText(before + typed.toStdString());
    read.set.items.erase(read.set.items.begin(),
                         read.set.items.begin() +
                             static_cast<std::ptrdiff_t>(context.items.size()));
    for (SequenceLineError &error : read.errors) {
        error.line -= std::min(error.line - 1, offset);
    }
    const std::size_t lines = read.set.items.size() + read.set.rules.size();
    if (!read.errors.empty() || lines != 1) {
        forms::dialogs().error(this,
                               read.errors.empty()
                                   ? QStringLiteral("Type one item or one answer rule.")
                                   : QStringLiteral("The line cannot be used:") + errorList(read));
        return;
    }
    SequenceSet set = seq_->set;
    if (!read.set.items.empty()) {
        const SendItem &item = read.set.items.front();
        const auto same = std::find_if(set.items.begin(), set.items.end(),
                                       [&](const SendItem &s) { return s.name == item.name; });
        const bool editing = !rule && index >= 0;
        if (same != set.items.end() && (!editing || same - set.items.begin() != index)) {
            forms::dialogs().error(this, QStringLiteral("An item named \"%1\" exists already.")
                                             .arg(QString::fromStdString(item.name)));
            return;
        }
        if (editing) {
            set.items[static_cast<std::size_t>(index)] = item;
        } else {
            set.items.push_back(item);
        }
        if (rule && index >= 0) {
            set.rules.erase(set.rules.begin() + index); // an answer became an item
        }
    } else {
        const AnswerRule &answer = read.set.rules.front();
        if (rule && index >= 0) {
            set.rules[static_cast<std::size_t>(index)] = answer;
        } else {
            set.rules.push_back(answer);
            if (!rule && index >= 0) {
                set.items.erase(set.items.begin() + index); // an item became an answer
            }
        }
    }
    adoptSequences(std::move(set), seq_->file);
    DockSequences->showRules(read.set.items.empty());
}

void TFormCom::removeSequenceLine(bool rule, int index) {
    SequenceSet set = seq_->set;
    if (rule && index >= 0 && index < static_cast<int>(set.rules.size())) {
        set.rules.erase(set.rules.begin() + index);
    } else if (!rule && index >= 0 && index < static_cast<int>(set.items.size())) {
        set.items.erase(set.items.begin() + index);
    } else {
        return;
    }
    adoptSequences(std::move(set), seq_->file);
    DockSequences->showRules(rule);
}

void TFormCom::MenuActionSendFileClick() {
    if (!SerialThread().active() || refuseSendWhileLost()) {
        forms::dialogs().error(this, QStringLiteral("Send File needs an active session."));
        return;
    }
    forms::FileDialogOptions options;
    options.title = QStringLiteral("Send File");
    options.filter = QStringLiteral("All files (*)|*");
    options.folder = forms::lastFolder();
    const QString path = forms::dialogs().openFileName(this, options);
    if (path.isEmpty()) {
        return;
    }
    forms::rememberFolderOf(path);
    // A device that takes a line at a time (a boot loader, a command shell) needs a pause after
    // each; 0 sends as fast as the line takes the bytes.
    const QString delayText = forms::dialogs().askText(
        this, QStringLiteral("Send File"),
        QStringLiteral("Pause after each line, in milliseconds (0: none, the file goes as fast as "
                       "the line takes it):"),
        forms::setting(kFileDelayKey, 0).toString());
    if (delayText.isEmpty()) {
        return;
    }
    bool number = false;
    const int delayMs = delayText.trimmed().toInt(&number);
    if (!number || delayMs < 0 || delayMs > kMaxFileDelayMs) {
        forms::dialogs().error(this, QStringLiteral("The pause must be a number of milliseconds "
                                                    "from 0 to %1.")
                                         .arg(kMaxFileDelayMs));
        return;
    }
    forms::storeSetting(kFileDelayKey, delayMs);
    FileSendOptions fileOptions;
    fileOptions.delayMs = static_cast<std::uint32_t>(delayMs);
    fileOptions.byLines = delayMs > 0;
    const std::string why = seq_->driver->startFile(path.toStdString(), fileOptions);
    if (!why.empty()) {
        forms::dialogs().error(this, QString::fromStdString(why));
        return;
    }
    DockSequences->show();
    refreshSequences();
}

void TFormCom::endSequenceSends() {
    seq_->driver->stopAllRepeats();
    seq_->driver->cancelFile();
}

void TFormCom::refreshSequences() {
    if (!seq_) {
        return;
    }
    takeAnswerMarks();
    const bool active = SerialThread().active();
    if (seq_->sessionActive && !active) {
        endSequenceSends();
    }
    seq_->sessionActive = active;

    using Clock = SequenceDriver::Clock;
    const Clock::time_point now = Clock::now();
    const Clock::time_point next = seq_->driver->tick(now);
    if (next == Clock::time_point::max()) {
        seq_->due->stop();
    } else {
        // Due now but held back by the line: the thread's signal wakes the tick when its queue
        // is free; the timer is only a backstop then.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
        seq_->due->start(static_cast<int>(std::clamp<long long>(wait, 5, 60 * 60 * 1000)));
    }

    SequencesDock::State state;
    state.canSend = active;
    for (const SendItem &item : seq_->set.items) {
        state.repeating.push_back(seq_->driver->repeating(item.name));
    }
    for (std::size_t i = 0; i < seq_->set.rules.size(); ++i) {
        state.hits.push_back(seq_->answers ? seq_->answers->hits(i) : 0);
        state.enabled.push_back(seq_->answers ? seq_->answers->enabled(i)
                                              : seq_->set.rules[i].enabled);
    }
    state.file = seq_->driver->fileStatus();
    DockSequences->showState(state);
    MenuActionStopRepeats->setEnabled(
        std::any_of(state.repeating.begin(), state.repeating.end(), [](bool on) { return on; }));
}

} // namespace vexlor
