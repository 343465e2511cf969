#pragma once
// Dialog templates give sizes in dialog units: a quarter of the font's average character
// width across, an eighth of its height down.
#include <QFont>
#include <QRect>

namespace vardex::gui {

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int x(int units) const { return units * averageWidth_ / 4; }
    int y(int units) const { return units * height_ / 8; }
    QRect rect(int left, int top, int width, int height) const { return {x(left), y(top), x(width), y(height)}; }
    QSize size(int width, int height) const { return {x(width), y(height)}; }

private:
    int averageWidth_;
    int height_;
};

// The dialogs' font in place of the original's 8-point shell font.
QFont dialogFont();
// The title and subtitle fonts of the upgrade window, in place of 20- and 12-point
// "Arial Bold".
QFont titleFont();
QFont subtitleFont();

}  // namespace vardex::gui
