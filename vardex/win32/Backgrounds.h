#pragma once
// The background pictures of the manikin windows (139 and 141), drawn at run time: a
// gradient with a heart-rhythm strip, 579 x 454 pixels.
#include "GdiObject.h"

namespace vardex::win32 {

inline constexpr int kBackgroundWidth = 579;
inline constexpr int kBackgroundHeight = 454;

// The selection and upgrade windows' picture (139).
Bitmap manikinBackground();
// The type choice's picture (141).
Bitmap typeChoiceBackground();

// Copies `picture` unscaled to the top-left corner of `dc`.
void paintBackground(HDC dc, const Bitmap& picture);

// The picture as a dialog's background and the controls drawn over it (transparent text on
// `controlBrush`, or on nothing with HOLLOW_BRUSH): true when `message` was such a request,
// with its `result`. `buttonsToo`: buttons are drawn over the picture as well.
bool handlePictureBackground(UINT message, WPARAM wParam, const Bitmap& picture, HBRUSH controlBrush, bool buttonsToo,
                             LRESULT& result);

}  // namespace vardex::win32
