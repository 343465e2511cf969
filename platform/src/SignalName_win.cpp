/*
 * Maps the end-request numbers to the signal names used on POSIX, so messages can read alike on
 * both systems.
 */
#include "EndRequest_win.h"
#include "platform/SignalName.h"

namespace platform {

const char* signalName(int signal) {
    switch (signal) {
        case win::kInterrupt:
            return "SIGINT";
        case win::kTerminate:
            return "SIGTERM";
        case win::kHangUp:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

}  // namespace platform
