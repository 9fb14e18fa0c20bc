// LogGrowthNotifier on Windows: no descriptor a socket notifier could watch, so the host keeps
// polling the log; the flag alone still tells it whether growth is waiting.

#include "capture/log_growth_notifier.h"

namespace vexlor {

LogGrowthNotifier::LogGrowthNotifier() = default;
LogGrowthNotifier::~LogGrowthNotifier() = default;

void LogGrowthNotifier::notify() {
    pending_.exchange(true, std::memory_order_acq_rel);
}

void LogGrowthNotifier::drain() {
    pending_.exchange(false, std::memory_order_acq_rel);
}

void LogGrowthNotifier::raise() {}

void LogGrowthNotifier::consume() {}

} // namespace vexlor
