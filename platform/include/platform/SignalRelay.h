// Passes SIGINT, SIGTERM and SIGHUP on to the running tool, and remembers that the program
// was asked to end, so that no further tool run starts and the run stops in order.
// A signal handler can only reach process-wide state: the relay keeps the pid of the one
// tool that runs at a time and the signal that arrived.
#pragma once

#include <sys/types.h>

#include "platform/SignalName.h"

namespace platform {

class SignalRelay {
public:
    // Installs the handlers; done once by the program (tests of the flow leave it out).
    static void install();

    // The signal that asked nodeflash to end; 0 when none did.
    static int pending();

    // While it lives, a signal is passed on to `pid`; one that arrived just before is
    // passed on at once. Ends before the child is reaped, so a reused pid is never hit.
    class Forwarding {
    public:
        explicit Forwarding(pid_t pid);
        ~Forwarding();
        Forwarding(const Forwarding&) = delete;
        Forwarding& operator=(const Forwarding&) = delete;
    };
};

}  // namespace platform
