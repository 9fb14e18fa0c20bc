#include "forms/progress_task.h"

#include "forms/dialogs.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>

namespace vexlor::forms {

namespace {

bool &runningStore() {
    static bool running = false;
    return running;
}

int &delayStore() {
    static int delay = 500;
    return delay;
}

// What the worker and the waiting user-interface thread share.
struct Shared {
    std::atomic<std::int64_t> done{0};
    std::atomic<std::int64_t> total{0};
    std::atomic<bool> cancel{false};
};

// Milliseconds between two looks at the job and the box: often enough for a smooth bar.
constexpr int kPollMs = 50;

} // namespace

bool progressRunning() {
    return runningStore();
}

void setProgressDelay(int milliseconds) {
    delayStore() = milliseconds;
}

bool runWithProgress(QWidget *owner, const QString &text,
                     const std::function<void(const JobProgress &)> &job) {
    auto shared = std::make_shared<Shared>();
    std::unique_ptr<ProgressBox> box;
    auto updateBox = [&] {
        if (!box) {
            return;
        }
        box->setProgress(shared->done.load(), shared->total.load());
        if (box->cancelled()) {
            shared->cancel.store(true);
        }
    };
    if (delayStore() <= 0) {
        box = dialogs().progress(owner, text);
        updateBox();
    }

    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    const JobProgress progress = [shared](std::int64_t done, std::int64_t total) {
        shared->done.store(done);
        shared->total.store(total);
        return !shared->cancel.load();
    };
    std::atomic<bool> jobDone{false};
    std::thread worker([&job, &progress, &loop, &jobDone] {
        job(progress);
        jobDone.store(true);
        // Queued: the loop quits on its own thread, also when the job ends before it runs.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    QTimer poll;
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!box && clock.elapsed() >= delayStore()) {
            box = dialogs().progress(owner, text);
            // The modal box takes the input from here: wait on with it let through.
            loop.quit();
        }
        updateBox();
    });
    poll.start();
    const bool nested = std::exchange(runningStore(), true);
    while (!jobDone.load()) {
        // Until the box shows, keys and clicks wait: no command may run inside this wait.
        loop.exec(box ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
    runningStore() = nested;
    worker.join();
    updateBox(); // the last figures, so that a box never stops short of where the job got
    return shared->cancel.load();
}

} // namespace vexlor::forms
