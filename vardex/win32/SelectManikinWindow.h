#pragma once
// The manikin selection (dialog 138): the connected manikins, the versions that would be
// installed, "Update" while a row is selected, and the repair of a missing serial number.
#include <cstdint>
#include <functional>
#include <string>

#include "DialogWindow.h"
#include "GdiObject.h"
#include "vardex/app/ManikinSelectionModel.h"

namespace vardex::win32 {

class SelectManikinWindow final : public DialogWindow {
public:
    // `askRepair` answers the repair question; `enterSerial` shows the serial-number
    // entry for a variant and returns the accepted number (empty for Cancel). Tests and
    // the operator give their own.
    struct Prompts {
        std::function<bool(HWND owner, const std::wstring& question)> askRepair;
        std::function<std::string(HWND owner, std::int32_t variant)> enterSerial;
        std::function<void(HWND owner, const std::wstring& text)> showError;
    };

    SelectManikinWindow(const ManikinSelection& selection, Prompts prompts);

    bool made() const { return handle() != nullptr; }
    int selectedIndex() const { return model_.selectedIndex(); }
    HWND list() const { return item(1063); }
    HWND updateButton() const { return item(IDOK); }

private:
    void initialise() override;
    bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void fillList();
    // The version lines keep their texts as window texts and are drawn with their versions
    // at one place (owner-drawn statics).
    void drawVersionLine(const DRAWITEMSTRUCT& item) const;
    void rowStateChanged(int row, bool selected);
    void repairSerialNumber(int row);

    ManikinSelectionModel model_;
    Prompts prompts_;
    Bitmap background_;
};

}  // namespace vardex::win32
