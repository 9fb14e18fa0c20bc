#include "forms/dialogs.h"

#include "forms/application.h"
#include "forms/guide_location.h"
#include "forms/help_topics.h"
#include "forms/help_window.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpacerItem>
#include <QStringList>
#include <QTime>
#include <QTimer>

#include <algorithm>

namespace vexlor::forms {

namespace {

// The properties a state notice keeps on its box: the thing it stands for, the count of
// updates (a planned close applies to one update only) and whether the user opened the details.
constexpr const char *kStateKey = "vexlorStateKey";
constexpr const char *kStateGeneration = "vexlorStateGeneration";
constexpr const char *kStateDetailsOpened = "vexlorStateDetailsOpened";

// The open state notice for key among owner's boxes; null when none is open.
QMessageBox *openStateNotice(QWidget *owner, const QString &key) {
    if (owner == nullptr) {
        return nullptr;
    }
    for (QMessageBox *box : owner->findChildren<QMessageBox *>(Qt::FindDirectChildrenOnly)) {
        if (!box->isHidden() && box->property(kStateKey).toString() == key) {
            return box;
        }
    }
    return nullptr;
}

// The box's "Show Details" button, once it exists: a click means the user is reading, and the
// notice then stays until closed.
void watchDetailsButton(QMessageBox *box) {
    if (box->property(kStateDetailsOpened).isValid()) {
        return; // watched already
    }
    // The details button is the box's own (not one of its answers): every button but OK.
    for (QPushButton *button : box->findChildren<QPushButton *>()) {
        if (button != box->button(QMessageBox::Ok)) {
            box->setProperty(kStateDetailsOpened, false);
            QObject::connect(button, &QAbstractButton::clicked, box,
                             [box] { box->setProperty(kStateDetailsOpened, true); });
        }
    }
}

// A message box is as wide as its text and buttons, and a short question ("Clear all logs?")
// makes a box whose title bar has no room for its caption: window managers then cut the caption
// ("Confi…ation"). The box is made wide enough for the caption in the title bar's (bold) font
// beside the frame's icon and buttons. A message box sets its own size, so the width goes in
// as a spacer across its layout.
void makeRoomForCaption(QMessageBox &box) {
    constexpr int kFrameControls = 160; // pixels: window icon, close/maximise/minimise, margins
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const int needed =
        QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kFrameControls;
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()); grid != nullptr) {
        grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

QMessageBox::StandardButton runBox(QWidget *owner, QMessageBox::Icon icon, const QString &caption,
                                   const QString &text, QMessageBox::StandardButtons buttons,
                                   QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, caption.isEmpty() ? applicationTitle() : caption, text, buttons, owner);
    box.setDefaultButton(defaultButton);
    box.setTextFormat(Qt::PlainText);
    makeRoomForCaption(box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QFileDialog::Options nativeOptions() {
    // The platform's own dialogs vary too much between desktops; ours behave the same everywhere.
    return QFileDialog::DontUseNativeDialog;
}

void prepare(QFileDialog &dialog, const FileDialogOptions &options) {
    if (!options.title.isEmpty()) {
        dialog.setWindowTitle(options.title);
    }
    if (!options.filter.isEmpty()) {
        dialog.setNameFilter(qtFileFilter(options.filter));
    }
    QString suffix = options.defaultSuffix;
    if (suffix.startsWith(QLatin1Char('.'))) {
        suffix.remove(0, 1);
    }
    dialog.setDefaultSuffix(suffix);
    if (!options.folder.isEmpty()) {
        dialog.setDirectory(options.folder);
    }
    if (!options.fileName.isEmpty()) {
        dialog.selectFile(options.fileName);
    }
}

class QtProgressBox final : public ProgressBox {
public:
    QtProgressBox(QWidget *owner, const QString &text)
        : dialog_(text, QStringLiteral("Cancel"), 0, kSteps, owner) {
        dialog_.setWindowTitle(applicationTitle());
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setMinimumDuration(0); // the caller has waited already
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        dialog_.setValue(0);
        dialog_.show();
    }

    void setProgress(std::int64_t done, std::int64_t total) override {
        const int value =
            total > 0
                ? static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * kSteps)
                : 0;
        if (value != dialog_.value()) {
            dialog_.setValue(std::clamp(value, 0, kSteps));
        }
    }

    bool cancelled() override { return dialog_.wasCanceled(); }

private:
    static constexpr int kSteps = 1000;
    QProgressDialog dialog_;
};

class QtDialogs final : public Dialogs {
public:
    void error(QWidget *owner, const QString &text) override {
        runBox(owner, QMessageBox::Critical, {}, text, QMessageBox::Ok, QMessageBox::Ok);
    }

    bool askStop(QWidget *owner, const QString &text) override {
        return runBox(owner, QMessageBox::Critical, {}, text, QMessageBox::Yes | QMessageBox::No,
                      QMessageBox::Yes) == QMessageBox::Yes;
    }

    bool confirm(QWidget *owner, const QString &text, const QString &caption) override {
        return runBox(owner, QMessageBox::Question, caption, text,
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
    }

    SaveAnswer askSave(QWidget *owner, const QString &text) override {
        switch (runBox(owner, QMessageBox::Question, {}, text,
                       QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                       QMessageBox::Save)) {
        case QMessageBox::Save:
            return SaveAnswer::Save;
        case QMessageBox::Discard:
            return SaveAnswer::Discard;
        default:
            return SaveAnswer::Cancel;
        }
    }

    std::unique_ptr<ProgressBox> progress(QWidget *owner, const QString &text) override {
        return std::make_unique<QtProgressBox>(owner, text);
    }

    void information(QWidget *owner, const QString &text) override {
        runBox(owner, QMessageBox::Information, {}, text, QMessageBox::Ok, QMessageBox::Ok);
    }

    void notice(QWidget *owner, const QString &text) override {
        auto *box = new QMessageBox(QMessageBox::Information, applicationTitle(), text,
                                    QMessageBox::Ok, owner);
        box->setModal(false);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    }

    QString askText(QWidget *owner, const QString &caption, const QString &label,
                    const QString &initial) override {
        bool ok = false;
        const QString text =
            QInputDialog::getText(owner, caption, label, QLineEdit::Normal, initial, &ok);
        return ok ? text : QString();
    }

    void stateNotice(QWidget *owner, const QString &key, const QString &text,
                     int closeAfterMs) override {
        QMessageBox *box = openStateNotice(owner, key);
        if (box == nullptr) {
            box = new QMessageBox(QMessageBox::Information, applicationTitle(), text,
                                  QMessageBox::Ok, owner);
            box->setModal(false);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setProperty(kStateKey, key);
        }
        box->setText(text);
        const QString stamped =
            QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + text;
        const QString history = box->detailedText();
        box->setDetailedText(history.isEmpty() ? stamped : history + QLatin1Char('\n') + stamped);
        watchDetailsButton(box);
        // Every call starts the notice afresh: a close planned by an earlier one is void.
        const int generation = box->property(kStateGeneration).toInt() + 1;
        box->setProperty(kStateGeneration, generation);
        if (closeAfterMs > 0) {
            QPointer<QMessageBox> target(box);
            QTimer::singleShot(closeAfterMs, box, [target, generation] {
                if (target && target->property(kStateGeneration).toInt() == generation &&
                    !target->property(kStateDetailsOpened).toBool()) {
                    target->close();
                }
            });
        }
        box->show();
    }

    void about(QWidget *owner, const QString &program, const QString &text) override {
        // The standard about box takes its icon from the application's window icon.
        QMessageBox::about(
            owner, QStringLiteral("About %1").arg(program),
            QStringLiteral("<h3>%1</h3><p>%2</p>")
                .arg(program.toHtmlEscaped(),
                     text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    }

    QString openFileName(QWidget *owner, const FileDialogOptions &options) override {
        QFileDialog dialog(owner);
        dialog.setOptions(nativeOptions());
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        prepare(dialog, options);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return {};
        }
        return dialog.selectedFiles().constFirst();
    }

    QString saveFileName(QWidget *owner, const FileDialogOptions &options) override {
        QFileDialog dialog(owner);
        QFileDialog::Options flags = nativeOptions();
        if (!options.confirmOverwrite) {
            flags |= QFileDialog::DontConfirmOverwrite;
        }
        dialog.setOptions(flags);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        prepare(dialog, options);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return {};
        }
        return dialog.selectedFiles().constFirst();
    }

    void showHelp(QWidget *owner, const QString &folder, int context) override {
        const std::string problem = guideProblem(QFile::encodeName(folder).toStdString());
        if (!problem.empty()) {
            information(owner, QString::fromStdString(problem));
            return;
        }
        HelpWindow::showTopic(owner, folder, QString::fromStdString(helpTopicFor(context)));
    }
};

Dialogs *&replacementStore() {
    static Dialogs *replacement = nullptr;
    return replacement;
}

} // namespace

Dialogs &dialogs() {
    static QtDialogs real;
    Dialogs *replacement = replacementStore();
    return replacement ? *replacement : real;
}

void setDialogs(Dialogs *replacement) {
    replacementStore() = replacement;
}

QString qtFileFilter(const QString &pairs) {
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString &description = parts[i];
        const QString pattern = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the parentheses; keep a description that already shows them.
        if (description.contains(QStringLiteral("(") + pattern + QStringLiteral(")"))) {
            filters << description;
        } else {
            filters << QStringLiteral("%1 (%2)").arg(description, pattern);
        }
    }
    return filters.join(QStringLiteral(";;"));
}

} // namespace vexlor::forms
