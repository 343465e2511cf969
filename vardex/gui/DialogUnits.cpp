/*
 * Takes two measurements from a font for the dialog-unit conversions and supplies the dialogs'
 * fonts. A dialog must measure the same font it sets on itself, or its layout will not fit its
 * text.
 */
#include "DialogUnits.h"

#include <QFontMetrics>

namespace vardex::gui {

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    averageWidth_ = metrics.averageCharWidth();
    height_ = metrics.height();
}

namespace {

QFont sansSerif(int points, bool bold) {
    QFont font(QStringLiteral("DejaVu Sans"), points);
    font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    return font;
}

}  // namespace

QFont dialogFont() { return sansSerif(8, false); }
QFont titleFont() { return sansSerif(20, true); }
QFont subtitleFont() { return sansSerif(12, true); }

}  // namespace vardex::gui
