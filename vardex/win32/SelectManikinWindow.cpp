/*
 * Shows the manikins in a list and turns selection changes into calls on the model, which decides
 * whether Update is enabled and whether a serial number needs repair. The list is filled once,
 * during creation, from the model's rows. A repair runs through the caller's prompts, then the
 * model writes the number and the list cell follows. OK and Cancel end the window; the selected
 * row stays readable from the model.
 */
#include "SelectManikinWindow.h"

#include <commctrl.h>

#include <cstdio>

#include "Backgrounds.h"
#include "WideText.h"
#include "resource.h"

namespace vardex::win32 {

// The model and prompts must be in place before create, which fills the list from the model before
// it returns.
SelectManikinWindow::SelectManikinWindow(const ManikinSelection& selection, Prompts prompts)
    : model_(selection), prompts_(std::move(prompts)) {
    create(IDD_SELECT_MANIKIN, nullptr);
}

void SelectManikinWindow::initialise() {
    background_ = manikinBackground();
    fillList();
    const std::array<std::string, 3> lines = model_.versionLines();  // adult, current generation, baby
    const std::array<int, 3> ids{IDC_ADULT_VERSION, IDC_CURRENT_GEN_VERSION, IDC_BABY_VERSION};
    // Lines and ids are paired by position, so both must keep the same order.
    for (std::size_t i = 0; i < lines.size(); ++i) SetDlgItemTextW(handle(), ids[i], wide(lines[i]).c_str());
}

void SelectManikinWindow::fillList() {
    HWND view = list();
    ListView_SetExtendedListViewStyle(view, LVS_EX_FULLROWSELECT);
    for (int column = 0; column < 5; ++column) {
        // A named copy, because pszText needs a writable buffer that lives until SendMessageW
        // returns.
        std::wstring title = wide(ManikinSelectionModel::columnTitles()[static_cast<std::size_t>(column)]);
        LVCOLUMNW entry{};
        entry.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        entry.fmt = LVCFMT_LEFT;
        entry.cx = ManikinSelectionModel::columnWidths()[static_cast<std::size_t>(column)];
        entry.pszText = title.data();
        entry.iSubItem = column;
        SendMessageW(view, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&entry));
    }
    int index = 0;
    for (const ManikinSelectionModel::Row& row : model_.rows()) {
        for (int column = 0; column < 5; ++column) {
            std::wstring cell = wide(row[static_cast<std::size_t>(column)]);
            LVITEMW entry{};
            entry.mask = LVIF_TEXT;
            entry.iItem = index;
            entry.iSubItem = column;
            entry.pszText = cell.data();
            // Column 0 inserts the row and the later columns fill its cells, so column 0 has to
            // come first. `index` follows the order of model_.rows(), and notifications hand it
            // back to the model as the row number; sorting the list would break that link.
            SendMessageW(view, column == 0 ? LVM_INSERTITEMW : LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&entry));
        }
        ++index;
    }
}

void SelectManikinWindow::rowStateChanged(int row, bool selected) {
    if (model_.rowStateChanged(row, selected)) repairSerialNumber(row);
    // Set after any repair, so that the button follows the model's state once the prompts are
    // closed.
    EnableWindow(updateButton(), model_.updateEnabled() ? TRUE : FALSE);
}

void SelectManikinWindow::repairSerialNumber(int row) {
    // Without an askRepair callback the answer counts as no.
    if (!prompts_.askRepair || !prompts_.askRepair(handle(), wide(kRepairSerialQuestion))) return;
    const std::string serial = prompts_.enterSerial ? prompts_.enterSerial(handle(), model_.selectedVariant()) : "";
    std::printf("S/N: %s\n", serial.c_str());
    std::fflush(stdout);
    // Empty means the entry was cancelled or there is no enterSerial callback; the model and the
    // list stay as they were.
    if (serial.empty()) return;
    if (model_.writeSerialNumber(serial)) {
        std::wstring cell = wide(serial);
        LVITEMW entry{};
        // LVM_SETITEMTEXTW takes the row from wParam, so the structure needs only the column and
        // the text. The cell changes only after the model reports a successful write.
        entry.iSubItem = 2;
        entry.pszText = cell.data();
        SendMessageW(list(), LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&entry));
    } else if (prompts_.showError) {
        prompts_.showError(handle(), wide(kSerialNotWritten));
    }
}

bool SelectManikinWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (message) {
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->idFrom != IDC_MANIKIN_LIST || header->code != LVN_ITEMCHANGED) return false;
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // Only a change of the row's selection counts; focus moves alone do not.
            if ((change->uChanged & LVIF_STATE) == 0 || ((change->uOldState ^ change->uNewState) & LVIS_SELECTED) == 0)
                return false;
            // Moving the selection from row 1 to row 2 arrives as separate changes, one clearing
            // row 1 and one selecting row 2; each updates the model.
            rowStateChanged(change->iItem, (change->uNewState & LVIS_SELECTED) != 0);
            return true;
        }
        case WM_COMMAND:
            // IDOK need not come from a click on the button, so its enabled state is checked here
            // as well.
            if (LOWORD(wParam) == IDOK && IsWindowEnabled(updateButton())) {
                end(IDOK);
                return true;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                end(IDCANCEL);
                return true;
            }
            return false;
        default:
            // The picture shows through the texts.
            return handlePictureBackground(message, wParam, background_,
                                           static_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH)), false, result);
    }
}

}  // namespace vardex::win32
