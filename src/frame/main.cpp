// Start-up of the desktop program: the command line, the application object, the frame, the
// message loop.

#include "demo/demo_rig.h"
#include "forms/app_icon.h"
#include "forms/application.h"
#include "forms/dialogs.h"
#include "forms/guide_location.h"
#include "frame/form_main.h"
#include "frame/start_command_line.h"
#include "monitor/port_directory.h"

#include <QApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

void initialiseApplication() {
    vexlor::forms::setApplicationTitle(QStringLiteral("Vexlor2000"));
    vexlor::forms::limitPaintHelpers();
    QApplication::setWindowIcon(vexlor::forms::applicationIcon());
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

// The frame's note and every port selector say which COM is the simulated device and which the
// simulated host.
void announceDemo(vexlor::TFormMain &frame, const vexlor::demo::DemoRig &rig) {
    frame.setNote(QString::fromStdString(rig.note()));
    for (int number = vexlor::kFirstPortNumber; number <= vexlor::kLastPortNumber; ++number) {
        vexlor::PortDirectory::instance().setStandIn(
            number, QString::fromStdString(rig.portRole(number)), rig.devicePath(number));
    }
}

std::string environmentValue(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string guideLine(const char *argv0) {
    const std::filesystem::path folder = vexlor::forms::guideFolder(argv0);
    const std::string problem = vexlor::forms::guideProblem(folder);
    return problem.empty() ? (folder / vexlor::forms::kGuideContentsPage).string()
                           : "not found (" + problem + ")";
}

// Qt ends the program with a fatal message when its platform cannot start (an X server that does
// not answer, a missing plugin). Its own text names plugins; ours says what the user can do.
QtMessageHandler previousHandler = nullptr;
bool startingUp = true;

void startUpMessages(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
    if (type == QtFatalMsg && startingUp) {
        std::fprintf(stderr,
                     "vexlor: the window system could not be opened (DISPLAY=\"%s\", "
                     "WAYLAND_DISPLAY=\"%s\", QT_QPA_PLATFORM=\"%s\"). Start vexlor inside a "
                     "desktop session, or use vexlor-cli to capture without a window.\n",
                     environmentValue("DISPLAY").c_str(),
                     environmentValue("WAYLAND_DISPLAY").c_str(),
                     environmentValue("QT_QPA_PLATFORM").c_str());
        std::_Exit(1);
    }
}

} // namespace

int main(int argc, char **argv) {
    using vexlor::StartCommandLine;

    // The command line first: --help, --version and mistakes need no display.
    const StartCommandLine line =
        vexlor::readStartCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.outcome) {
    case StartCommandLine::Outcome::Help:
        std::cout << vexlor::startHelpText(guideLine(argv[0])) << std::flush;
        return 0;
    case StartCommandLine::Outcome::Version:
        std::cout << vexlor::startVersionText() << std::flush;
        return 0;
    case StartCommandLine::Outcome::Error:
        std::cerr << "vexlor: " << line.error << '\n' << vexlor::startUsageLine() << std::endl;
        return 2;
    case StartCommandLine::Outcome::Run:
        break;
    }

    // Qt's -platform and -display on the command line win over the environment.
    auto environment = [&line](const char *name) {
        const std::string option = std::string(name) == "QT_QPA_PLATFORM" ? "-platform"
                                   : std::string(name) == "DISPLAY"       ? "-display"
                                                                          : "";
        for (std::size_t i = 0; !option.empty() && i + 1 < line.qtArguments.size(); i += 2) {
            if (line.qtArguments[i] == option) {
                return line.qtArguments[i + 1];
            }
        }
        return environmentValue(name);
    };
    const std::string problem = vexlor::displayProblem(environment);
    if (!problem.empty()) {
        std::cerr << "vexlor: " << problem << std::endl;
        return 1;
    }

    // 1-2. The application object and its title. It sees only Qt's own options; the file names
    // were taken from the command line above.
    std::vector<std::string> qtWords{argv[0]};
    qtWords.insert(qtWords.end(), line.qtArguments.begin(), line.qtArguments.end());
    std::vector<char *> qtArgv;
    for (std::string &word : qtWords) {
        qtArgv.push_back(word.data());
    }
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(qtWords.size());
    previousHandler = qInstallMessageHandler(startUpMessages);
    QApplication app(qtArgc, qtArgv.data());
    startingUp = false;
    qInstallMessageHandler(previousHandler);
    initialiseApplication();

    QStringList parameters;
    for (const std::string &parameter : line.parameters) {
        parameters << QFile::decodeName(QByteArray::fromStdString(parameter));
    }

    // The demo's stand-ins for COM1 and COM2, when asked for.
    std::unique_ptr<vexlor::demo::DemoRig> demo = line.demo ? startDemo() : nullptr;

    // 3. The frame (its FormCreate runs now); it is shown by the loop's first step.
    vexlor::TFormMain FormMain(parameters, nullptr,
                               demo ? demo->opener() : vexlor::defaultPortOpener());
    if (demo) {
        announceDemo(FormMain, *demo);
    }
    FormMain.show();

    // 4. The message loop, until the frame has closed.
    return QApplication::exec();
}
