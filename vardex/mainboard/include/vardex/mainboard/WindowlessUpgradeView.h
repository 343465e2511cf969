#pragma once
// An upgrade view for a run without a window: what only a window's controls would show is
// dropped, and nobody is there to confirm leaving. What is printed is the subclass's.
#include <string>
#include <vector>

#include "vardex/mainboard/UpgradeView.h"

namespace vardex {

class WindowlessUpgradeView : public UpgradeView {
public:
    void setStatusLine(const std::string&) override {}
    void setElapsedTime(const std::string&) override {}
    void setByteCounter(const std::string&) override {}
    void setImageList(const std::vector<std::string>&) override {}
    void setSelectionControlsEnabled(bool) override {}
    void setCloseEnabled(bool) override {}
    bool confirmLeave() override { return true; }
    void closeWindow() override {}
};

}  // namespace vardex
