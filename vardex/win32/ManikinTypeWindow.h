#pragma once
// The manikin-type choice (dialog 142): which firmware family a manikin stuck in its boot
// loader gets.
#include "DialogWindow.h"
#include "GdiObject.h"
#include "vardex/app/Operator.h"

namespace vardex::win32 {

class ManikinTypeWindow final : public DialogWindow {
public:
    ManikinTypeWindow();

    bool made() const { return handle() != nullptr; }
    // None until a radio button is chosen.
    FirmwareChoice firmwareChoice() const { return choice_; }
    HWND option(FirmwareChoice choice) const;

private:
    void initialise() override;
    bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

    FirmwareChoice choice_ = FirmwareChoice::None;
    Bitmap background_;
};

}  // namespace vardex::win32
