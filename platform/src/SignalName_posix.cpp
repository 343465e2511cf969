/*
 * Maps the three handled signal numbers to fixed names, and every other number, 0 included, to a
 * general phrase.
 */
#include "platform/SignalName.h"

#include <csignal>

namespace platform {

const char* signalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

}  // namespace platform
