#pragma once
// What both upgrade windows (Qt and Win32) do alike around the window logic: timer ticks and
// operation ends held back while one of the window's message boxes is open, so that nothing
// starts behind the operator's back, and the error colours that stay once the bar showed them.
#include "vardex/mainboard/TextProgressModel.h"
#include "vardex/mainboard/UpgradeWindow.h"

namespace vardex {

class UpgradeWindowPacing {
public:
    // Open for as long as one of the window's message boxes is.
    class MessageBoxScope {
    public:
        explicit MessageBoxScope(UpgradeWindowPacing& pacing) : depth_(pacing.modalDepth_) { ++depth_; }
        ~MessageBoxScope() { --depth_; }
        MessageBoxScope(const MessageBoxScope&) = delete;
        MessageBoxScope& operator=(const MessageBoxScope&) = delete;

    private:
        int& depth_;
    };

    // The timer's tick, or an operation's end, passed on to `window` unless a message box is
    // open or the window has closed (the next tick then follows the operation up).
    void tick(UpgradeWindow& window);
    void operationEnded(UpgradeWindow& window);

    // What the bar shows of `progress`: once an error was shown, in the error colours.
    TextProgressModel shown(const TextProgressModel& progress);

    int ticksDelivered() const { return ticksDelivered_; }
    bool messageBoxOpen() const { return modalDepth_ > 0; }

private:
    bool mayDeliver(const UpgradeWindow& window) const { return modalDepth_ == 0 && !window.isClosed(); }

    int modalDepth_ = 0;
    int ticksDelivered_ = 0;
    bool errorColoursSet_ = false;
};

}  // namespace vardex
