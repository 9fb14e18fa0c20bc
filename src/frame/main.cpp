// Start-up of the desktop program: the application object, the frame, the message loop.

#include "demo/demo_rig.h"
#include "forms/app_icon.h"
#include "forms/application.h"
#include "forms/dialogs.h"
#include "frame/form_main.h"

#include <QApplication>
#include <QStringList>

#include <memory>

namespace {

struct StartOptions {
    bool demo = false;      // --demo: simulated device and host behind COM1 and COM2
    QStringList parameters; // the rest of the command line; the first names a session file
};

void initialiseApplication() {
    vexlor::forms::setApplicationTitle(QStringLiteral("Vexlor2000"));
    QApplication::setWindowIcon(vexlor::forms::applicationIcon());
}

StartOptions readCommandLine(const QStringList &arguments) {
    StartOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QStringLiteral("--demo")) {
            options.demo = true;
        } else {
            options.parameters << arguments[i];
        }
    }
    return options;
}

// The demo's pseudo-terminals must exist before any port is opened and outlive every window.
std::unique_ptr<vexlor::demo::DemoRig> startDemo() {
    auto rig = std::make_unique<vexlor::demo::DemoRig>();
    if (!rig->ok()) {
        vexlor::forms::dialogs().error(nullptr, QStringLiteral("The demo could not start: %1")
                                                    .arg(QString::fromStdString(rig->error())));
        return nullptr;
    }
    return rig;
}

} // namespace

int main(int argc, char **argv) {
    // 1-2. The application object and its title.
    QApplication app(argc, argv);
    initialiseApplication();
    const StartOptions options = readCommandLine(QApplication::arguments());

    // The demo's stand-ins for COM1 and COM2, when asked for.
    std::unique_ptr<vexlor::demo::DemoRig> demo = options.demo ? startDemo() : nullptr;

    // 3. The frame (its FormCreate runs now); it is shown by the loop's first step.
    vexlor::TFormMain FormMain(options.parameters);
    if (demo) {
        FormMain.setNote(QString::fromStdString(demo->note()));
    }
    FormMain.show();

    // 4. The message loop, until the frame has closed.
    return QApplication::exec();
}
