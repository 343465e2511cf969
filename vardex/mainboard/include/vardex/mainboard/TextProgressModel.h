#pragma once
// The state of the text progress bar and what it paints: the bar width for a client
// width, the text on the bar, and when a change needs a repaint.
#include <cstdint>
#include <string>

namespace vardex {

struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct ProgressColours {
    Rgb bar;
    Rgb background;
    Rgb textOverBackground;
    Rgb textOverBar;
    bool operator==(const ProgressColours&) const = default;

    static ProgressColours normal() { return {{0, 128, 0}, {255, 255, 250}, {0, 128, 0}, {255, 255, 250}}; }
    static ProgressColours error() { return {{255, 0, 0}, {255, 255, 250}, {255, 0, 0}, {255, 255, 250}}; }
};

class TextProgressModel {
public:
    // Returns the previous position.
    int setPosition(int position);
    int offsetPosition(int delta) { return setPosition(position_ + delta); }
    int setStep(int step);
    int stepIt() { return offsetPosition(step_); }
    void setRange(int lower, int upper);
    // True when the text changed, and so needs a repaint.
    bool setText(const std::string& text);
    void setShowText(bool show) { showText_ = show; }
    void setColours(const ProgressColours& colours) { colours_ = colours; }

    int position() const { return position_; }
    int lower() const { return lower_; }
    int upper() const { return upper_; }
    const std::string& text() const { return text_; }
    bool showText() const { return showText_; }
    const ProgressColours& colours() const { return colours_; }

    // Width of the bar in a client area of `clientWidth` pixels; 0 for an empty range.
    int barWidth(int clientWidth) const;
    // The text drawn on the bar: empty when hidden, the text, or the percentage.
    std::string displayText() const;

private:
    double fraction() const;

    int position_ = 0;
    int step_ = 1;
    int lower_ = 0;
    int upper_ = 100;
    std::string text_;
    bool showText_ = true;
    ProgressColours colours_ = ProgressColours::normal();
};

}  // namespace vardex
