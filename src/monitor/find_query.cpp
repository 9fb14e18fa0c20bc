#include "monitor/find_query.h"

#include "convert/send_text.h"

#include <QStringList>

#include <string_view>

namespace vexlor {

namespace {

bool isHexDigit(QChar ch) {
    return (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) ||
           (ch >= QLatin1Char('a') && ch <= QLatin1Char('f')) ||
           (ch >= QLatin1Char('A') && ch <= QLatin1Char('F'));
}

// The first token of the trimmed hex text, split as the send line splits it, that holds a
// character other than a hexadecimal digit; empty when every token is clean.
QString badHexToken(const QString &trimmed) {
    for (const QString &token : trimmed.split(QLatin1Char(' '))) {
        for (const QChar ch : token) {
            if (!isHexDigit(ch)) {
                return token;
            }
        }
    }
    return {};
}

} // namespace

FindPattern readFindQuery(const FindQuery &query) {
    FindPattern result;
    result.pattern.direction = query.direction;
    if (query.syntax == PatternSyntax::Text) {
        result.pattern.ignoreCase = query.ignoreCase;
        if (query.text.isEmpty()) {
            result.error = QStringLiteral("Type the text to find");
            return result;
        }
        for (const QChar ch : query.text) {
            if (ch.unicode() > 0xFF) {
                result.error = QStringLiteral("\"%1\" is no 8-bit character").arg(ch);
                return result;
            }
        }
        const QByteArray latin1 = query.text.toLatin1();
        result.pattern.bytes.assign(latin1.begin(), latin1.end());
        return result;
    }
    // Trimmed as the send line trims (codes 0 to 32 at both ends), before it splits. Those codes
    // are single bytes in UTF-8, and no byte of a longer character is one of them.
    const QByteArray utf8 = query.text.toUtf8();
    const QString trimmed = QString::fromUtf8(
        trimSendText(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))));
    if (trimmed.isEmpty()) {
        result.error = QStringLiteral("Type the bytes to find in hex, such as 0D 0A");
        return result;
    }
    const QString bad = badHexToken(trimmed);
    if (!bad.isEmpty()) {
        result.error = QStringLiteral("\"%1\" is no hex byte").arg(bad);
        return result;
    }
    // Digits and single spaces only from here: the send line's reading gives the bytes.
    const QByteArray digits = trimmed.toLatin1();
    result.pattern.bytes = parseSearchPattern(
        std::string_view(digits.constData(), static_cast<std::size_t>(digits.size())),
        PatternSyntax::Hex);
    return result;
}

QString hexBytesText(const std::vector<std::uint8_t> &bytes) {
    QString text;
    for (const std::uint8_t byte : bytes) {
        if (!text.isEmpty()) {
            text += QLatin1Char(' ');
        }
        text += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

QString foundText(std::int64_t ordinal, std::int64_t total, bool wrapped) {
    QString text = total >= 0 ? QStringLiteral("Match %1 of %2").arg(ordinal).arg(total)
                              : QStringLiteral("Found");
    if (wrapped) {
        text += QStringLiteral(", wrapped around");
    }
    return text;
}

QString notFoundText(const FindQuery &query, const SearchPattern &pattern) {
    if (query.syntax == PatternSyntax::Hex) {
        return QStringLiteral("Not found: %1").arg(hexBytesText(pattern.bytes));
    }
    return QStringLiteral("Not found");
}

} // namespace vexlor
