#pragma once
// The upgrade window without a display: what it would show goes to standard output as it
// changes; what a silent run reports, and every diagnostic, goes to standard error.
#include <ostream>
#include <string>
#include <vector>

#include "vardex/mainboard/WindowlessUpgradeView.h"

namespace vardex::ctl {

class ConsoleUpgradeView final : public WindowlessUpgradeView {
public:
    // `program` starts each diagnostic line ("vardexctl dfu-write").
    ConsoleUpgradeView(std::ostream& out, std::ostream& err, std::string program)
        : out_(out), err_(err), program_(std::move(program)) {}

    void setTitle(const std::string& text) override { line(text); }
    void setProgress(const TextProgressModel& progress) override;
    void setPhase(const std::string& text) override;
    void showMessage(const std::string& text) override { err_ << text << std::flush; }
    void writeRunOutput(const std::string& text) override { err_ << text << std::flush; }
    void writeDiagnostic(const std::string& text) override { err_ << program_ << ": " << text << "\n" << std::flush; }

private:
    void line(const std::string& text);

    std::ostream& out_;
    std::ostream& err_;
    std::string program_;
    int position_ = -1;
    std::string phase_;
    std::string barText_;
};

}  // namespace vardex::ctl
