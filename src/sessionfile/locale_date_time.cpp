#include "sessionfile/locale_date_time.h"

#include <clocale>
#include <ctime>

namespace vexlor {
namespace {

std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

} // namespace

LocaleDateTime localeDateTimeNow() {
    std::setlocale(LC_TIME, "");
    LocaleDateTime result;
    char text[128];
    const std::tm dateNow = localNow();
    // The user's own short date is wanted, with however many year digits the locale writes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-y2k"
    result.shortDate.assign(text, std::strftime(text, sizeof text, "%x", &dateNow));
#pragma GCC diagnostic pop
    const std::tm timeNow = localNow();
    result.longTime.assign(text, std::strftime(text, sizeof text, "%X", &timeNow));
    return result;
}

} // namespace vexlor
