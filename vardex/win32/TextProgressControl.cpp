/*
 * Takes over the painting of an existing control to show a progress bar with text across it.
 * attach subclasses the control; show stores a new model and asks for a repaint only when the
 * text, its visibility or the bar's pixel width changes. Painting goes through an off-screen
 * bitmap and records the bar width that show compares with next time. detach, the destructor or
 * the control's own destruction ends the link.
 */
#include "TextProgressControl.h"

#include <commctrl.h>

#include "GdiObject.h"
#include "WideText.h"

namespace vardex::win32 {
namespace {

// Windows identifies a subclass by the procedure and this id together, so setting and removing
// must use the same pair.
constexpr UINT_PTR kSubclassId = 1022;

COLORREF colour(const Rgb& rgb) { return RGB(rgb.red, rgb.green, rgb.blue); }

void fill(HDC dc, const RECT& area, const Rgb& rgb) {
    Brush brush(CreateSolidBrush(colour(rgb)));
    FillRect(dc, &area, brush.get());
}

void drawClipped(HDC dc, const RECT& clip, const RECT& area, const std::wstring& text, const Rgb& rgb) {
    if (clip.right <= clip.left) return;
    // Saves the clip region and text colour, so the clip for one part does not limit the drawing
    // of the next.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    SetTextColor(dc, colour(rgb));
    // The text is centred in the whole area, not in the clip. Both passes therefore put the
    // letters in the same place, and a letter crossing the bar's edge changes colour there.
    RECT where = area;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &where, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    RestoreDC(dc, saved);
}

}  // namespace

TextProgressControl::~TextProgressControl() { detach(); }

// Releases an earlier control first, so one object serves one control at a time. The subclass
// keeps the pointer to this object, which must stay at its address while attached.
bool TextProgressControl::attach(HWND control) {
    detach();
    if (control == nullptr || !SetWindowSubclass(control, procedure, kSubclassId, reinterpret_cast<DWORD_PTR>(this)))
        return false;
    control_ = control;
    return true;
}

void TextProgressControl::detach() {
    if (control_ != nullptr) RemoveWindowSubclass(control_, procedure, kSubclassId);
    control_ = nullptr;
}

int TextProgressControl::clientWidth() const {
    RECT client{};
    if (control_ != nullptr) GetClientRect(control_, &client);
    return client.right - client.left;
}

void TextProgressControl::show(const TextProgressModel& model) {
    // The comparisons come before model_ is overwritten, since they need the old values.
    const bool textChanged = model.text() != model_.text();
    const bool flagChanged = model.showText() != model_.showText();
    const bool positionChanged = model.position() != model_.position();
    model_ = model;
    // A new position that gives the same bar width needs no repaint: if 120 pixels were painted
    // last and the new width is again 120, nothing would look different.
    const bool widthChanged = positionChanged && model_.barWidth(clientWidth()) != lastPaintedWidth_;
    if (textChanged || flagChanged || widthChanged) requestRepaint();
}

void TextProgressControl::requestRepaint() {
    ++repaintRequests_;
    // RDW_UPDATENOW paints before the call returns, so progress shows even while the thread is
    // busy and handles no messages.
    if (control_ != nullptr) RedrawWindow(control_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void TextProgressControl::paintInto(HDC dc, const RECT& area) const {
    // The two parts meet at barRight and cover the area together: in an area from 0 to 200 with a
    // bar width of 50, the bar takes 0 to 50 and the rest 50 to 200.
    const int barRight = area.left + model_.barWidth(area.right - area.left);
    const RECT bar{area.left, area.top, barRight, area.bottom};
    const RECT rest{barRight, area.top, area.right, area.bottom};
    const ProgressColours& colours = model_.colours();
    fill(dc, bar, colours.bar);
    fill(dc, rest, colours.background);
    const std::wstring text = wide(model_.displayText());
    if (text.empty()) return;
    // The font is the parent's; a null answer means it uses the system font, and the default GUI
    // font is taken instead.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(GetParent(control_), WM_GETFONT, 0, 0));
    Selected selectedFont(dc, font != nullptr ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    drawClipped(dc, bar, area, text, colours.textOverBar);
    drawClipped(dc, rest, area, text, colours.textOverBackground);
}

void TextProgressControl::paint() {
    PAINTSTRUCT paintStruct{};
    HDC screen = BeginPaint(control_, &paintStruct);
    if (screen != nullptr && model_.lower() < model_.upper()) {
        RECT client{};
        GetClientRect(control_, &client);
        const RECT clip = paintStruct.rcPaint;
        const int width = clip.right - clip.left;
        const int height = clip.bottom - clip.top;
        if (width > 0 && height > 0) {
            // Drawn off screen and copied in one block, so the bar never flickers.
            MemoryDc buffer(screen);
            Bitmap picture(CreateCompatibleBitmap(screen, width, height));
            if (buffer.get() != nullptr && picture) {
                Selected canvas(buffer.get(), picture.get());
                // The bitmap is only as large as the area to repaint, so the origin is shifted to
                // let paintInto use client coordinates. With clip.left at 30, client x = 30 lands
                // in the bitmap's column 0.
                SetViewportOrgEx(buffer.get(), -clip.left, -clip.top, nullptr);
                paintInto(buffer.get(), client);
                // BitBlt reads its source in logical coordinates, so the shift must go before 0, 0
                // means the bitmap's corner again.
                SetViewportOrgEx(buffer.get(), 0, 0, nullptr);
                BitBlt(screen, clip.left, clip.top, width, height, buffer.get(), 0, 0, SRCCOPY);
            }
        }
        // Measured over the whole client width, as in show, so that the two values can be
        // compared.
        lastPaintedWidth_ = model_.barWidth(client.right - client.left);
        ++paints_;
    }
    // Runs even when nothing was drawn: BeginPaint and EndPaint validate the area, without which
    // WM_PAINT would keep coming.
    EndPaint(control_, &paintStruct);
}

LRESULT CALLBACK TextProgressControl::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                                DWORD_PTR selfPointer) {
    auto* self = reinterpret_cast<TextProgressControl*>(selfPointer);
    switch (message) {
        case WM_PAINT:
            self->paint();
            return 0;
        case WM_PRINTCLIENT: {
            RECT client{};
            GetClientRect(window, &client);
            // Draws straight into the caller's context and leaves the paint count and the last
            // painted width alone, as the screen has not changed.
            if (self->model_.lower() < self->model_.upper()) self->paintInto(reinterpret_cast<HDC>(wParam), client);
            return 0;
        }
        case WM_ERASEBKGND:
            // Claims the erase without drawing, because the default one would flash before the
            // painted block covers it.
            return 1;
        case WM_SIZE:
            // The width painted before the resize no longer counts; -1 stands for none until the
            // next paint.
            self->lastPaintedWidth_ = -1;
            break;
        case WM_NCDESTROY:
            // The window is going away, so the subclass is removed here and control_ cleared,
            // which leaves a later detach nothing to do. The message still goes on to the
            // control's own procedure.
            RemoveWindowSubclass(window, procedure, kSubclassId);
            self->control_ = nullptr;
            break;
        default:
            break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace vardex::win32
