#pragma once
// The upgrade window of one manikin in a parallel pass: its phase and percentage on the
// manikin's console line, its reports on standard error, each line naming the manikin.
#include <string>

#include "vardex/app/PassConsole.h"
#include "vardex/mainboard/WindowlessUpgradeView.h"

namespace vardex {

class ConsoleUpgradeView final : public WindowlessUpgradeView {
public:
    explicit ConsoleUpgradeView(ManikinConsole& console) : console_(console) {}

    void setTitle(const std::string& text) override { console_.show(text); }
    void setProgress(const TextProgressModel& progress) override;
    void setPhase(const std::string& text) override;
    void showMessage(const std::string& text) override { report(text); }
    void writeRunOutput(const std::string& text) override { report(text); }
    void writeDiagnostic(const std::string& line) override { console_.errorLine(line); }

    bool reportedProblems() const { return reportedProblems_; }

private:
    void report(const std::string& text);

    ManikinConsole& console_;
    bool reportedProblems_ = false;
};

}  // namespace vardex
