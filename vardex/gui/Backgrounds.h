#pragma once
// The windows' background pictures, drawn here rather than loaded: a calm gradient with
// a heart-rhythm line, 579 x 454 pixels like the original bitmaps.
#include <QPixmap>

namespace vardex::gui {

inline constexpr int kBackgroundWidth = 579;
inline constexpr int kBackgroundHeight = 454;

// The selection and upgrade windows' picture.
QPixmap manikinBackground();
// The type choice's picture: the same family in another tone.
QPixmap typeChoiceBackground();

}  // namespace vardex::gui
