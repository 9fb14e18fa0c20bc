#include "cli/terminal_view.h"

#include <istream>
#include <ostream>

#include "cli/tool_message.h"
#include "sessionfile/export_date_time.h"

namespace vexlor::cli {

TerminalView::TerminalView(std::ostream &err, std::istream &answers, QuestionAnswer answer,
                           PortConfig &config)
    : err_(err)
    , answers_(answers)
    , answer_(answer)
    , config_(config) {}

void TerminalView::printError(const std::string &text) {
    ++errors_;
    // Every line of a message carries the prefix, so a second line with the reason reads as
    // part of it.
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        toolMessage(err_) << text.substr(start, end - start) << '\n';
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    err_ << std::flush;
}

void TerminalView::showNotice(const std::string &text) {
    // The 24-hour clock whatever the locale says: a log of stderr is read by scripts too.
    const std::string stamp = formatDateTime("HH:mm:ss", localTimeNow(), DateTimeFormats{});
    toolMessage(err_) << stamp << " " << text << std::endl;
}

bool TerminalView::askYesNo(const std::string &text) {
    toolMessage(err_) << text;
    if (answer_ != QuestionAnswer::Ask) {
        const bool yes = answer_ == QuestionAnswer::Yes;
        err_ << (yes ? " Yes (--yes)" : " No") << std::endl;
        return yes;
    }
    err_ << " [y/N] " << std::flush;
    std::string reply;
    if (!std::getline(answers_, reply)) {
        err_ << std::endl;
        return false;
    }
    return reply == "y" || reply == "Y" || reply == "yes" || reply == "Yes" || reply == "YES";
}

void TerminalView::show(const SessionResult &result) {
    for (const std::string &error : result.errors) {
        printError(error);
    }
    if (result.portStatus) {
        toolMessage(err_) << "port: " << *result.portStatus << std::endl;
    }
    if (result.thruStatus) {
        toolMessage(err_) << "thru: " << *result.thruStatus << std::endl;
    }
    if (result.thruLetGo()) {
        config_.thru = {};
    }
}

} // namespace vexlor::cli
