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

}  // namespace vardex::win32
