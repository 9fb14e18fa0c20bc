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

namespace vexlor::forms {

namespace {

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
    std::thread worker([&job, &progress, &loop] {
        job(progress);
        // Queued: the loop quits on its own thread, also when the job ends before it runs.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    QTimer poll;
    poll.setInterval(kPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!box && clock.elapsed() >= delayStore()) {
            box = dialogs().progress(owner, text);
        }
        updateBox();
    });
    poll.start();
    loop.exec();
    worker.join();
    updateBox(); // the last figures, so that a box never stops short of where the job got
    return shared->cancel.load();
}

} // namespace vexlor::forms
