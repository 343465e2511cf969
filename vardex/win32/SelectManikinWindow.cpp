#include "SelectManikinWindow.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "Backgrounds.h"
#include "WideText.h"
#include "resource.h"

namespace vardex::win32 {
namespace {

// adult, current generation, baby: the order of the model's version lines.
constexpr std::array<int, 3> kVersionLineIds{IDC_ADULT_VERSION, IDC_CURRENT_GEN_VERSION, IDC_BABY_VERSION};

}  // namespace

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
    for (std::size_t i = 0; i < lines.size(); ++i) {
        HWND line = item(kVersionLineIds[i]);
        SetWindowTextW(line, wide(lines[i]).c_str());
        const LONG_PTR style = GetWindowLongPtrW(line, GWL_STYLE);
        SetWindowLongPtrW(line, GWL_STYLE, (style & ~static_cast<LONG_PTR>(SS_TYPEMASK)) | SS_OWNERDRAW);
        InvalidateRect(line, nullptr, TRUE);
    }
}

void SelectManikinWindow::drawVersionLine(const DRAWITEMSTRUCT& drawn) const {
    HDC dc = drawn.hDC;
    // The picture under the line first, as the window shows it there.
    POINT origin{0, 0};
    MapWindowPoints(drawn.hwndItem, handle(), &origin, 1);
    const int saved = SaveDC(dc);
    SetViewportOrgEx(dc, -origin.x, -origin.y, nullptr);
    paintBackground(dc, background_);
    RestoreDC(dc, saved);

    HFONT font = reinterpret_cast<HFONT>(SendMessageW(handle(), WM_GETFONT, 0, 0));
    Selected selectedFont(dc, font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // Every version starts where the widest label ends, two blanks on.
    int versionLeft = 0;
    for (const int id : kVersionLineIds) {
        const ManikinSelectionModel::VersionLineParts parts =
            ManikinSelectionModel::partsOf(utf8(windowText(item(id))));
        const std::wstring label = wide(parts.label + "  ");
        SIZE extent{};
        GetTextExtentPoint32W(dc, label.c_str(), static_cast<int>(label.size()), &extent);
        versionLeft = std::max(versionLeft, static_cast<int>(extent.cx));
    }
    const ManikinSelectionModel::VersionLineParts parts =
        ManikinSelectionModel::partsOf(utf8(windowText(drawn.hwndItem)));
    const std::wstring label = wide(parts.label);
    const std::wstring version = wide(parts.version);
    RECT area = drawn.rcItem;
    DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &area, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    area.left += versionLeft;
    DrawTextW(dc, version.c_str(), static_cast<int>(version.size()), &area, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
}

void SelectManikinWindow::fillList() {
    HWND view = list();
    ListView_SetExtendedListViewStyle(view, LVS_EX_FULLROWSELECT);
    // Wide enough for each title and cell in the window's font ("Compressions" is cut at 80
    // pixels).
    const auto textWidth = [view](const std::wstring& text) {
        return static_cast<int>(SendMessageW(view, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
    };
    std::array<std::wstring, 5> titles;
    std::array<int, 5> textWidths{};
    for (std::size_t column = 0; column < titles.size(); ++column) {
        titles[column] = wide(ManikinSelectionModel::columnTitles()[column]);
        textWidths[column] = textWidth(titles[column]);
        for (const ManikinSelectionModel::Row& row : model_.rows()) {
            textWidths[column] = std::max(textWidths[column], textWidth(wide(row[column])));
        }
    }
    // A header item and a cell keep about 6 pixels on either side of their text.
    const std::array<int, 5> widths = ManikinSelectionModel::columnWidthsFor(textWidths, 14);
    for (int column = 0; column < 5; ++column) {
        std::wstring& title = titles[static_cast<std::size_t>(column)];
        LVCOLUMNW entry{};
        entry.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        entry.fmt = LVCFMT_LEFT;
        entry.cx = widths[static_cast<std::size_t>(column)];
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
        case WM_DRAWITEM: {
            const auto* drawn = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (drawn->CtlType != ODT_STATIC) return false;
            drawVersionLine(*drawn);
            result = TRUE;
            return true;
        }
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->idFrom != IDC_MANIKIN_LIST || header->code != LVN_ITEMCHANGED) return false;
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // Only a change of the row's selection counts; focus moves alone do not.
            if ((change->uChanged & LVIF_STATE) == 0 || ((change->uOldState ^ change->uNewState) & LVIS_SELECTED) == 0)
                return false;
            rowStateChanged(change->iItem, (change->uNewState & LVIS_SELECTED) != 0);
            return true;
        }
        case WM_COMMAND:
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
