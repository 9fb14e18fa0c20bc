// The desktop program's command line: the words it takes, the display check, and the built
// program run without a display (--help, --version, a refused option, no display to open).

#include "frame/start_command_line.h"

#include "vexlor_version.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Checks the start-up path at two levels. The table tests call readStartCommandLine and
// displayProblem in-process, feeding them word lists and a made-up environment, so they need
// neither a window nor a child process. The StartProgram tests go through runWithoutDisplay, which
// spawns the real binary with a filtered environment and hands back its exit code and both output
// streams as a ProgramRun. The exit codes they expect tell the endings apart: 0 for help and
// version, 1 for no display, 2 for a refused word.
extern char **environ;

namespace vexlor {
namespace {

using Outcome = StartCommandLine::Outcome;

// Words are read left to right, and the first --help, -h or --version settles the outcome:
// "--version --bogus" is Version, not an error, while "run.VEX -h" keeps the parameter gathered
// before it. After "--" every word is a parameter, even "--help", and a lone "-" is one too. Of
// the Qt options, -style takes the next word with it and -reverse stands alone, so "a.VEX" between
// them stays a parameter.
TEST(StartCommandLine, WordsAndWhatTheyMean) {
    using Words = std::vector<std::string>;
    const struct {
        Words args;
        Outcome outcome;
        bool demo;
        Words parameters;
        Words qt;
    } cases[] = {
        {{}, Outcome::Run, false, {}, {}},
        {{"run.VEX"}, Outcome::Run, false, {"run.VEX"}, {}},
        {{"--demo", "run.VEX", "extra"}, Outcome::Run, true, {"run.VEX", "extra"}, {}},
        {{"--help"}, Outcome::Help, false, {}, {}},
        {{"run.VEX", "-h"}, Outcome::Help, false, {"run.VEX"}, {}},
        {{"--version", "--bogus"}, Outcome::Version, false, {}, {}},
        {{"--", "--help", "-x.VEX"}, Outcome::Run, false, {"--help", "-x.VEX"}, {}},
        {{"-"}, Outcome::Run, false, {"-"}, {}},
        {{"-style", "fusion", "a.VEX", "-reverse"},
         Outcome::Run,
         false,
         {"a.VEX"},
         {"-style", "fusion", "-reverse"}},
        {{"-platform", "offscreen"}, Outcome::Run, false, {}, {"-platform", "offscreen"}},
        {{"-session", "10a1b2"}, Outcome::Run, false, {}, {"-session", "10a1b2"}},
    };
    for (const auto &c : cases) {
        const StartCommandLine line = readStartCommandLine(c.args);
        const std::string words = ::testing::PrintToString(c.args);
        EXPECT_EQ(line.outcome, c.outcome) << words;
        EXPECT_EQ(line.demo, c.demo) << words;
        EXPECT_EQ(line.parameters, c.parameters) << words;
        EXPECT_EQ(line.qtArguments, c.qt) << words;
    }
}

// An unknown word is quoted whole, so "--demo=1" is refused as it stands and not split at the "=".
// A Qt option that needs a value is refused when it is the last word.
TEST(StartCommandLine, RefusedWordsNameWhatIsWrong) {
    const struct {
        std::vector<std::string> args;
        const char *error;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"run.VEX", "-d"}, "unknown option '-d'"},
        {{"--demo=1"}, "unknown option '--demo=1'"},
        {{"-style"}, "option -style needs a value"},
    };
    for (const auto &c : cases) {
        const StartCommandLine line = readStartCommandLine(c.args);
        EXPECT_EQ(line.outcome, Outcome::Error) << c.args.front();
        EXPECT_EQ(line.error, c.error);
    }
}

// An empty string stands for a variable that is not set. With no platform named, either display
// variable is enough; with xcb only DISPLAY counts, so "wayland-0" does not help it, and options
// after the colon, as in "xcb:nograb", change nothing.
TEST(StartCommandLine, DisplayProblemFromTheEnvironment) {
    const struct {
        const char *platform;
        const char *display;
        const char *wayland;
        bool problem;
    } cases[] = {
        {"", "", "", true},
        {"", ":0", "", false},
        {"", "", "wayland-0", false},
        {"xcb", "", "wayland-0", true},
        {"xcb", ":1", "", false},
        {"xcb:nograb", "", "", true},
        {"wayland", "", "", false}, // may find its default socket: Qt's to decide
        {"wayland;xcb", "", "", false},
        {"offscreen", "", "", false},
        {"vnc:size=800x600", "", "", false},
    };
    for (const auto &c : cases) {
        const std::map<std::string, std::string> env{{"QT_QPA_PLATFORM", c.platform},
                                                     {"DISPLAY", c.display},
                                                     {"WAYLAND_DISPLAY", c.wayland}};
        // at() throws for a name outside the map, so a lookup of any fourth variable fails the
        // test.
        const std::string problem = displayProblem([&](const char *name) { return env.at(name); });
        EXPECT_EQ(!problem.empty(), c.problem)
            << c.platform << "|" << c.display << "|" << c.wayland << ": " << problem;
        if (c.problem) {
            EXPECT_NE(problem.find("DISPLAY"), std::string::npos) << problem;
            EXPECT_NE(problem.find("vexlor-cli"), std::string::npos) << problem;
        }
    }
}

// --- The built program ---------------------------------------------------------------------

struct ProgramRun {
    // Stays -1 when the program could not be started; a finished run gives 0 or more.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// An empty file gives an empty string, which the checks for silent output rely on.
std::string readAll(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the built vexlor with args, its output captured in files, without any display: the
// display variables are removed from its environment. Waits up to a minute for it to end.
ProgramRun runWithoutDisplay(const std::vector<std::string> &args) {
    const char *buildDir = std::getenv("VEXLOR_BUILD_DIR");
    const std::string program = std::string(buildDir != nullptr ? buildDir : ".") + "/src/vexlor";
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char pattern[] = "/tmp/vexlor-start-XXXXXX";
    const std::string dir = ::mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    const std::string outPath = dir + "/out";
    const std::string errPath = dir + "/err";

    std::vector<std::string> environment;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // rfind with position 0 is a prefix test. The "=" belongs to the prefix, so a longer name
        // such as QT_QPA_PLATFORMTHEME is kept.
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            entry.rfind("QT_QPA_PLATFORM=", 0) != 0) {
            environment.push_back(entry);
        }
    }
    // Holds pointers into the strings of environment, so that vector must be complete first:
    // growing it later could move the strings and leave these dangling.
    std::vector<char *> envp;
    for (std::string &entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    // posix_spawn finds the end of argv, as of envp, by the null pointer.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Files need no reader while the program runs; a full pipe would block it and look like a
    // hang.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ProgramRun run;
    const int rc =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and does not report through errno.
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << rc;
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    // With WNOHANG, 0 means the child is still running.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        // After the kill, a blocking waitpid reaps the child and fills status, so the exit code
        // below becomes 128 + 9 = 137.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << program << " did not end within a minute";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Death by a signal is told as the shell does, so a crash with signal 11 gives 139 and cannot
    // pass for an expected 0, 1 or 2.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Read only once the child has ended, so the output is whole, and before the files are
    // removed; rmdir then needs the directory empty.
    run.out = readAll(outPath);
    run.err = readAll(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    ::rmdir(dir.c_str());
    return run;
}

TEST(StartProgram, HelpAndVersionNeedNoDisplay) {
    ProgramRun help = runWithoutDisplay({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: vexlor [options] [FILE.VEX]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_NE(help.out.find("\nUser guide: "), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    ProgramRun version = runWithoutDisplay({"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, std::string("vexlor (Vexlor 2000) ") + kVersion + "\n");
    EXPECT_EQ(version.err, "");
}

TEST(StartProgram, UnknownOptionIsRefusedWithAUsageLine) {
    ProgramRun run = runWithoutDisplay({"--bogus", "run.VEX"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    // The whole of stderr is compared: the parser's error after the program's name, then the usage
    // line, and nothing else.
    EXPECT_EQ(run.err, "vexlor: unknown option '--bogus'\n" + startUsageLine() + "\n");
}

TEST(StartProgram, WithoutADisplayItSaysSoAndEnds) {
    // No words at all parse as Run, so the program gets as far as the display check.
    ProgramRun run = runWithoutDisplay({});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("vexlor: no display to open a window on", 0), 0u) << run.err;
    // Qt's own plugin message does not come first: the program stopped before Qt tried.
    EXPECT_EQ(run.err.find("qt.qpa"), std::string::npos) << run.err;
}

} // namespace
} // namespace vexlor
