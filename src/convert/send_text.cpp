#include "convert/send_text.h"

#include "convert/number_convert.h"

namespace vexlor {
namespace {

bool isBlank(char ch) {
    return static_cast<unsigned char>(ch) <= 32;
}

} // namespace

std::string_view trimSendText(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool planSend(std::string_view text, SendMode mode, SendPlan &plan) {
    const std::string_view trimmed = trimSendText(text);
    if (trimmed.empty()) {
        return false;
    }
    plan.bytes.clear();
    plan.sendText.clear();
    if (mode == SendMode::Ascii) {
        plan.bytes.assign(trimmed.begin(), trimmed.end());
        plan.sendText.assign(text);
        return true;
    }

    // Only the space separates tokens; other blanks inside the text stay part of a token and
    // enter its value as HexToInt reads them. The rest is never empty on entry, since the
    // trimmed text neither starts nor ends with a space.
    constexpr char digits[] = "0123456789ABCDEF";
    std::string_view rest = trimmed;
    for (;;) {
        const std::size_t space = rest.find(' ');
        const std::string_view token = rest.substr(0, space);
        const auto byte = static_cast<std::uint8_t>(HexToInt(token) & 255);
        plan.bytes.push_back(byte);
        if (!plan.sendText.empty()) {
            plan.sendText += ' ';
        }
        plan.sendText += digits[byte >> 4];
        plan.sendText += digits[byte & 15];
        if (space == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(space + 1);
    }
    return true;
}

void addToSendHistory(std::vector<std::string> &history, const std::string &text) {
    std::vector<std::string> updated;
    updated.reserve(history.size() + 1);
    updated.push_back(text); // copied before any entry moves: text may be one of them
    for (std::string &entry : history) {
        if (entry != updated.front()) {
            updated.push_back(std::move(entry));
        }
    }
    history = std::move(updated);
}

} // namespace vexlor
