#pragma once
// The port session's view for a terminal: what a session command did (its messages and status
// lines) goes to the error stream, the one Yes/No question is answered by policy (or asked on a
// terminal), and a thru port the session let go is dropped from the configuration that the
// session file will store.

#include <iosfwd>
#include <string>

#include "capture/port_session.h"
#include "cli/options.h"

namespace vexlor::cli {

class TerminalView final : public SessionView {
public:
    // config is the capture's, its thru port cleared when the session selects "inactive" for
    // it. answers is read only for QuestionAnswer::Ask.
    TerminalView(std::ostream &err, std::istream &answers, QuestionAnswer answer,
                 PortConfig &config);

    bool askYesNo(const std::string &text) override;
    // With the local time, so that a log of stderr says when a port went and came back.
    void showNotice(const std::string &text) override;

    // Prints what a session command did: its messages, then the port's and the thru port's
    // status lines; forgets a thru port it let go.
    void show(const SessionResult &result);

    int errorsShown() const { return errors_; }

private:
    std::ostream &err_;
    std::istream &answers_;
    QuestionAnswer answer_;
    void printError(const std::string &text);

    PortConfig &config_;
    int errors_ = 0;
};

} // namespace vexlor::cli
