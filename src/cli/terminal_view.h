#pragma once
// The port session's view for a terminal: messages and status lines go to the error stream, the
// one Yes/No question is answered by policy (or asked on a terminal), and a thru port dropped by
// the session is dropped from the configuration that the session file will store.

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

    void showError(const std::string &text) override;
    bool askYesNo(const std::string &text) override;
    void setActiveShown(bool active) override;
    void setPanelText(int panel, const std::string &text) override;
    void selectThruInactive() override;
    void setBusyCursor(bool) override {}
    void processMessages() override {}
    // With the local time, so that a log of stderr says when a port went and came back.
    void showNotice(const std::string &text) override;

    bool activeShown() const { return active_; }
    int errorsShown() const { return errors_; }

private:
    std::ostream &err_;
    std::istream &answers_;
    QuestionAnswer answer_;
    PortConfig &config_;
    bool active_ = false;
    int errors_ = 0;
};

} // namespace vexlor::cli
