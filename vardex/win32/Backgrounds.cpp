/*
 * Draws the dialogs' background pictures with GDI and paints them behind the controls.
 * drawBackground builds a bitmap off screen from a vertical gradient, a rhythm line and a rounded
 * frame; the two public makers differ in the colours they pass. A window keeps the bitmap it gets
 * and passes it to handlePictureBackground from its message handler, which copies it on erase
 * requests and lets controls show it behind their text.
 */
#include "Backgrounds.h"

#include <vector>

namespace vardex::win32 {
namespace {

// Mixes each colour channel linearly in whole numbers, multiplying before dividing so the fraction
// is not lost early. Row 0 gives `top` and row rows - 1 gives `bottom`, so `rows` must be at least
// 2. With 214 to 160 over 454 rows, row 226 gives 214 - 12204 / 453 = 188.
COLORREF between(COLORREF top, COLORREF bottom, int row, int rows) {
    const auto mix = [row, rows](int a, int b) { return a + (b - a) * row / (rows - 1); };
    return RGB(mix(GetRValue(top), GetRValue(bottom)), mix(GetGValue(top), GetGValue(bottom)),
               mix(GetBValue(top), GetBValue(bottom)));
}

// A rhythm strip across the lower part: flat, a beat, flat again.
std::vector<POINT> rhythmStrip() {
    const int base = kBackgroundHeight * 82 / 100;
    std::vector<POINT> points{{0, base}};
    // Beats start at x = 0, 145, 290 and 435. The last one ends at 545, and the closing point
    // carries the flat line on to the right edge.
    for (int x = 0; x < kBackgroundWidth; x += 145) {
        for (const POINT step :
             {POINT{60, 0}, POINT{70, -12}, POINT{80, 10}, POINT{90, -58}, POINT{100, 24}, POINT{110, 0}}) {
            points.push_back({x + step.x, base + step.y});
        }
    }
    points.push_back({kBackgroundWidth, base});
    return points;
}

Bitmap drawBackground(COLORREF top, COLORREF bottom, COLORREF line, COLORREF frame) {
    HDC screen = GetDC(nullptr);
    // Made compatible with the screen: a new memory context holds a monochrome bitmap, so one made
    // to match that would have no colours.
    Bitmap picture(CreateCompatibleBitmap(screen, kBackgroundWidth, kBackgroundHeight));
    MemoryDc dc(screen);
    ReleaseDC(nullptr, screen);
    if (!picture || dc.get() == nullptr) return picture;
    // Declared after the bitmap and the context, so it is undone first. The bitmap must leave this
    // context before another one can select it.
    Selected canvas(dc.get(), picture.get());

    for (int row = 0; row < kBackgroundHeight; ++row) {
        Brush shade(CreateSolidBrush(between(top, bottom, row, kBackgroundHeight)));
        const RECT band{0, row, kBackgroundWidth, row + 1};
        FillRect(dc.get(), &band, shade.get());
    }

    const LOGBRUSH stroke{BS_SOLID, line, 0};
    Pen strip(ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, 3, &stroke, 0, nullptr));
    {
        Selected pen(dc.get(), strip.get());
        const std::vector<POINT> points = rhythmStrip();
        Polyline(dc.get(), points.data(), static_cast<int>(points.size()));
    }

    // A faint frame keeps the controls' area apart from the edges.
    Pen framePen(CreatePen(PS_SOLID, 2, frame));
    Selected pen(dc.get(), framePen.get());
    // With no brush, RoundRect draws its outline only and leaves the gradient inside it.
    Selected hollow(dc.get(), GetStockObject(NULL_BRUSH));
    RoundRect(dc.get(), 12, 12, kBackgroundWidth - 12, kBackgroundHeight - 12, 28, 28);
    return picture;
}

}  // namespace

Bitmap manikinBackground() {
    return drawBackground(RGB(214, 232, 246), RGB(160, 196, 226), RGB(200, 90, 110), RGB(226, 238, 248));
}

Bitmap typeChoiceBackground() {
    return drawBackground(RGB(232, 240, 226), RGB(184, 210, 170), RGB(90, 140, 100), RGB(238, 244, 234));
}

void paintBackground(HDC dc, const Bitmap& picture) {
    if (!picture) return;
    MemoryDc source(dc);
    Selected selected(source.get(), picture.get());
    BitBlt(dc, 0, 0, kBackgroundWidth, kBackgroundHeight, source.get(), 0, 0, SRCCOPY);
}

bool handlePictureBackground(UINT message, WPARAM wParam, const Bitmap& picture, HBRUSH controlBrush, bool buttonsToo,
                             LRESULT& result) {
    if (message == WM_ERASEBKGND) {
        paintBackground(reinterpret_cast<HDC>(wParam), picture);
        // A nonzero answer tells Windows the background is done, so it does not erase over the
        // picture.
        result = 1;
        return true;
    }
    if (message == WM_CTLCOLORSTATIC || (buttonsToo && message == WM_CTLCOLORBTN)) {
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        result = reinterpret_cast<LRESULT>(controlBrush);
        return true;
    }
    return false;
}

}  // namespace vardex::win32
