/*
 * Makes a font from a point size, converted to pixels at the window's vertical resolution, or at
 * 96 per inch when there is no device context.
 */
#include "GdiObject.h"

namespace vardex::win32 {

Font pointFont(HWND window, int points, const wchar_t* face, bool bold) {
    HDC dc = GetDC(window);
    const int pixelsPerInch = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc != nullptr) ReleaseDC(window, dc);
    // A negative height asks for character height without the internal leading: 20 points at 96
    // per inch give -27.
    return Font(CreateFontW(-MulDiv(points, pixelsPerInch, 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                            FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            DEFAULT_PITCH | FF_SWISS, face));
}

}  // namespace vardex::win32
