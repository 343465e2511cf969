#pragma once
// The two modeless wait windows: the CAN-module wait (dialog 146), which has no behaviour
// of its own, and the wait for another run, whose Cancel gives up that wait.
#include "DialogWindow.h"

namespace vardex::win32 {

class CanModuleWaitWindow final : public DialogWindow {
public:
    CanModuleWaitWindow();
    bool made() const { return handle() != nullptr; }

private:
    bool onMessage(UINT, WPARAM, LPARAM, LRESULT&) override { return false; }
};

class OtherRunWaitWindow final : public DialogWindow {
public:
    OtherRunWaitWindow();
    bool made() const { return handle() != nullptr; }
    bool cancelled() const { return cancelled_; }

private:
    void initialise() override;
    bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

    bool cancelled_ = false;
};

}  // namespace vardex::win32
