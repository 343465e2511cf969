/*
 * Lets the operator pick a firmware family with radio buttons. A click stores the choice and
 * enables OK; OK or Cancel then ends the window with its own id as the result, while the choice is
 * read separately. Other messages go to the shared background handling.
 */
#include "ManikinTypeWindow.h"

#include "Backgrounds.h"
#include "resource.h"

namespace vardex::win32 {
namespace {

// The radio buttons' ids in the order of the choices' values.
constexpr int kOptionIds[] = {IDC_TYPE_BABY_LEGACY, IDC_TYPE_ADULT_LEGACY, IDC_TYPE_CURRENT_GEN};

}  // namespace

// The members are initialised before this body runs, so initialise, called from within create, can
// already store the picture.
ManikinTypeWindow::ManikinTypeWindow() { create(IDD_MANIKIN_TYPE, nullptr); }

void ManikinTypeWindow::initialise() { background_ = typeChoiceBackground(); }

// Null when the choice's value lies outside the table.
HWND ManikinTypeWindow::option(FirmwareChoice choice) const {
    const auto index = static_cast<std::size_t>(choice);
    return index < std::size(kOptionIds) ? item(kOptionIds[index]) : nullptr;
}

bool ManikinTypeWindow::onMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            for (std::size_t i = 0; i < std::size(kOptionIds); ++i) {
                if (id == kOptionIds[i] && HIWORD(wParam) == BN_CLICKED) {
                    // The position in kOptionIds becomes the enum value, so the table and
                    // FirmwareChoice must be changed together.
                    choice_ = static_cast<FirmwareChoice>(i);
                    EnableWindow(item(IDOK), TRUE);
                    return true;
                }
            }
            if (id == IDOK || id == IDCANCEL) {
                end(id);
                return true;
            }
            return false;
        }
        default:
            // The picture shows through the texts.
            return handlePictureBackground(message, wParam, background_,
                                           static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH)), true, result);
    }
}

}  // namespace vardex::win32
