#include "monitor/export_stamp.h"

namespace vexlor {

namespace {

std::string eightBit(const QString &text) {
    // One byte for each character, also for one outside the Basic Multilingual Plane.
    std::string bytes;
    for (const char32_t code : text.toUcs4()) {
        bytes += code < 256 ? static_cast<char>(static_cast<unsigned char>(code)) : '?';
    }
    return bytes;
}

} // namespace

ExportStamp exportStamp(const QLocale &locale, const QDate &date, const QTime &time) {
    return {eightBit(locale.toString(date, QLocale::ShortFormat)),
            eightBit(locale.toString(time, QLocale::LongFormat))};
}

ExportStamp exportStampNow() {
    const QLocale user = QLocale::system();
    const QDate today = QDate::currentDate();
    const QTime now = QTime::currentTime();
    return exportStamp(user, today, now);
}

} // namespace vexlor
