#pragma once
// The upgrade window's progress bar (control 1022): a progress control that paints itself,
// a bar and the rest, the text twice in two clip regions, off screen and copied in one block.
// It shows a TextProgressModel and repaints only when the bar width or the text changed.
#include <windows.h>

#include "vardex/mainboard/TextProgressModel.h"

namespace vardex::win32 {

class TextProgressControl {
public:
    TextProgressControl() = default;
    TextProgressControl(const TextProgressControl&) = delete;
    TextProgressControl& operator=(const TextProgressControl&) = delete;
    ~TextProgressControl();

    // Takes over the painting of `control`, a progress control of a dialog.
    bool attach(HWND control);
    void show(const TextProgressModel& model);

    const TextProgressModel& model() const { return model_; }
    HWND handle() const { return control_; }
    // How often a repaint was asked for, and how often the control painted itself.
    int repaintRequests() const { return repaintRequests_; }
    int paints() const { return paints_; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR self);
    void detach();
    void requestRepaint();
    void paint();
    // The whole control into `dc`, whose origin is the client area's.
    void paintInto(HDC dc, const RECT& area) const;
    int clientWidth() const;

    HWND control_ = nullptr;
    TextProgressModel model_;
    int lastPaintedWidth_ = -1;
    int repaintRequests_ = 0;
    int paints_ = 0;
};

}  // namespace vardex::win32
