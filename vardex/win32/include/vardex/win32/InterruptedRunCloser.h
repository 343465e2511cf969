#pragma once
// When the run is asked to end, the open windows go away as if cancelled, and so does any
// window that opens after that, so that the run reaches its report instead of waiting for
// a click nobody will make. A thread timer checks, in whatever message loop runs.
#include <windows.h>

namespace vardex::win32 {

class InterruptedRunCloser {
public:
    InterruptedRunCloser();
    ~InterruptedRunCloser();
    InterruptedRunCloser(const InterruptedRunCloser&) = delete;
    InterruptedRunCloser& operator=(const InterruptedRunCloser&) = delete;

    // Ends every window of this thread as cancelled: ours skip their close rules, message
    // boxes give Cancel. The number of windows ended.
    static int closeOpenWindows();

private:
    UINT_PTR timer_ = 0;
};

}  // namespace vardex::win32
