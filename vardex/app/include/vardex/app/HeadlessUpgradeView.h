#pragma once
// The upgrade window without a display. An installer's log follows the run on standard
// output: each phase text at every tenth percent, the bar's texts and the title; what
// the window would put in a message box goes to standard error.
#include <iosfwd>
#include <memory>
#include <string>

#include "vardex/mainboard/WindowlessUpgradeView.h"

namespace vardex {

class HeadlessUpgradeView final : public WindowlessUpgradeView {
public:
    HeadlessUpgradeView(std::ostream& out, std::ostream& errors) : out_(out), errors_(errors) {}

    void setTitle(const std::string& text) override;
    void setProgress(const TextProgressModel& progress) override;
    void setPhase(const std::string& text) override;
    void showMessage(const std::string& text) override;
    void writeRunOutput(const std::string& text) override;

    // Whether anything went to standard error (a message or a run's report).
    bool reportedProblems() const { return reportedProblems_; }

private:
    void line(std::ostream& stream, const std::string& text);

    std::ostream& out_;
    std::ostream& errors_;
    std::string title_;
    std::string phaseKey_;
    std::string barText_;
    bool reportedProblems_ = false;
};

// What an upgrade window with a display (Qt or Win32) also writes: in a silent run the
// installer's log above on standard output, as a run without a desktop has it; in an
// interactive run nothing, but what the window puts in no message box to standard error.
class SilentRunLog {
public:
    explicit SilentRunLog(bool silent);

    void setTitle(const std::string& text);
    void setProgress(const TextProgressModel& progress);
    void setPhase(const std::string& text);
    void writeRunOutput(const std::string& text);

private:
    std::unique_ptr<HeadlessUpgradeView> log_;
};

// A phase text with its percentage cut to the tenth ("Erase Phase (47%)" gives the key
// of "Erase Phase (40%)"), so that one line is printed per phase and tenth.
std::string phaseTenthKey(const std::string& phaseText);

}  // namespace vardex
