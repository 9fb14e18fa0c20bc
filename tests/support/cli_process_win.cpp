// CliProcess on Windows: CreateProcess with both output pipes read by a thread each; the test's
// reads wait on what those threads collected.
//
// The stop request is Ctrl+C on the console the test program shares with its children: a child
// in a process group of its own would have Ctrl+C disabled, and Wine delivers no Ctrl+Break to a
// single group. So the request reaches every vexlor-cli this test program runs at that moment
// (the tests stop one at a time), and the test program itself ignores it. Under Wine the test
// program has a console only when it runs on a terminal (scripts/wine/run-test.sh sees to it).

#include "support/cli_process.h"

#include "sessionfile/file_calls_win.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <windows.h>

namespace vexlor::test {

namespace {

// One word of a command line as the C runtime's parser reads it back: quoted when it holds a
// blank or a quote (or is empty), backslashes doubled only before a quote.
std::wstring quoted(const std::wstring &word) {
    if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) {
        return word;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    out += L'"';
    return out;
}

} // namespace

std::string cliPath() {
    // Beside the test programs' folder: <build>/tests/test_cli.exe -> <build>/src/cli/.
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    for (int up = 0; up < 2; ++up) {
        path.resize(path.find_last_of(L"\\/"));
    }
    path += L"\\src\\cli\\vexlor-cli.exe";
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), out.data(), bytes,
                        nullptr, nullptr);
    return out;
}

struct CliProcess::Impl {
    PROCESS_INFORMATION process{};
    bool started = false;
    bool exited = false;
    bool killed = false;

    std::mutex mutex;
    std::condition_variable arrived;
    std::string pending[2]; // read by the threads, not yet handed to the test
    int open = 0;           // pipes not yet at their end
    std::thread readers[2];

    void readAll(HANDLE pipe, int which) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            std::lock_guard lock(mutex);
            pending[which].append(buffer, got);
            arrived.notify_all();
        }
        CloseHandle(pipe);
        std::lock_guard lock(mutex);
        --open;
        arrived.notify_all();
    }
};

CliProcess::CliProcess(const std::vector<std::string> &args)
    : impl_(std::make_unique<Impl>()) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read[2] = {nullptr, nullptr};
    HANDLE write[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        if (!CreatePipe(&read[i], &write[i], &inherit, 0)) {
            ADD_FAILURE() << "CreatePipe failed, error " << GetLastError();
            return;
        }
        SetHandleInformation(read[i], HANDLE_FLAG_INHERIT, 0);
    }
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);

    const std::string program = cliPath();
    std::wstring line = quoted(widePath(program));
    for (const std::string &arg : args) {
        line += L' ' + quoted(widePath(arg));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = write[0];
    startup.hStdError = write[1];
    impl_->started = CreateProcessW(widePath(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                                    0, nullptr, nullptr, &startup, &impl_->process) != 0;
    const DWORD error = GetLastError();
    // Only the child holds the write ends now: its exit closes the pipes.
    CloseHandle(write[0]);
    CloseHandle(write[1]);
    CloseHandle(nul);
    if (!impl_->started) {
        CloseHandle(read[0]);
        CloseHandle(read[1]);
        ADD_FAILURE() << "cannot start " << program << ", error " << error;
        return;
    }
    impl_->open = 2;
    for (int i = 0; i < 2; ++i) {
        impl_->readers[i] =
            std::thread([impl = impl_.get(), pipe = read[i], i] { impl->readAll(pipe, i); });
    }
}

CliProcess::~CliProcess() {
    if (impl_->started) {
        if (!impl_->exited) {
            TerminateProcess(impl_->process.hProcess, 1);
            WaitForSingleObject(impl_->process.hProcess, INFINITE);
        }
        CloseHandle(impl_->process.hThread);
        CloseHandle(impl_->process.hProcess);
    }
    for (std::thread &reader : impl_->readers) {
        if (reader.joinable()) {
            reader.join(); // the pipes end with the process
        }
    }
}

void CliProcess::requestStop() {
    // A handler, not the ignore flag (SetConsoleCtrlHandler(nullptr, TRUE)): children would
    // inherit that flag and never see the event.
    static const bool ignoring = SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
    if (!ignoring || !GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        ADD_FAILURE() << "cannot send Ctrl+C to vexlor-cli, error " << GetLastError()
                      << " (does the test program have a console?)";
    }
}

std::string CliProcess::stopRequestName() {
    return "Ctrl+C";
}

void CliProcess::kill() {
    if (impl_->started && !impl_->exited) {
        impl_->killed = TerminateProcess(impl_->process.hProcess, 1) != 0;
    }
}

int CliProcess::wait(int timeoutMs) {
    if (!impl_->started) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (WaitForSingleObject(impl_->process.hProcess, 0) == WAIT_OBJECT_0) {
            impl_->exited = true;
            // What the child wrote before it ended: its pipes close with it (bounded in case
            // a process it started holds them).
            for (int i = 0; i < 30 && pump(1000); ++i) {
            }
            DWORD code = 0;
            GetExitCodeProcess(impl_->process.hProcess, &code);
            return impl_->killed ? -1 : static_cast<int>(code);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        pump(50);
    }
    ADD_FAILURE() << "vexlor-cli did not end in time; stderr so far:\n" << stderr_;
    return -1;
}

bool CliProcess::pump(int timeoutMs) {
    std::unique_lock lock(impl_->mutex);
    auto hasNews = [this] {
        return !impl_->pending[0].empty() || !impl_->pending[1].empty() || impl_->open == 0;
    };
    impl_->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), hasNews);
    const bool news = !impl_->pending[0].empty() || !impl_->pending[1].empty();
    stdout_ += impl_->pending[0];
    stderr_ += impl_->pending[1];
    impl_->pending[0].clear();
    impl_->pending[1].clear();
    return news || impl_->open > 0;
}

} // namespace vexlor::test
