#pragma once
// What the upgrade window shows, as the window logic tells it. The Qt window draws
// these; a headless run prints them; tests record them.
#include <iostream>
#include <string>
#include <vector>

#include "vardex/mainboard/TextProgressModel.h"

namespace vardex {

class UpgradeView {
public:
    virtual ~UpgradeView() = default;

    virtual void setTitle(const std::string& text) = 0;
    virtual void setStatusLine(const std::string& text) = 0;
    virtual void setElapsedTime(const std::string& text) = 0;
    virtual void setByteCounter(const std::string& text) = 0;
    virtual void setImageList(const std::vector<std::string>& lines) = 0;
    virtual void setProgress(const TextProgressModel& progress) = 0;
    // The phase text of the running operation whenever the status is queried.
    virtual void setPhase(const std::string& text) = 0;
    virtual void setSelectionControlsEnabled(bool enabled) = 0;
    virtual void setCloseEnabled(bool enabled) = 0;
    // A message box with an OK button; returns when it is dismissed.
    virtual void showMessage(const std::string& text) = 0;
    // "Operation on-going. Leave anyway ?": true for OK.
    virtual bool confirmLeave() = 0;
    // Where a silent run puts what an interactive run shows in message boxes.
    virtual void writeRunOutput(const std::string& text) = 0;
    virtual void closeWindow() = 0;
    // A line for standard error that no window shows: what keeps a device from being used.
    virtual void writeDiagnostic(const std::string& line) { std::cerr << line << '\n' << std::flush; }
};

}  // namespace vardex
