#pragma once
// SIGINT, SIGTERM and SIGHUP ask the run to end instead of ending the process: the run
// stops its waits, passes the request on to its child, writes its report and keeps its
// locks until then. A second or third such signal changes nothing of how the run ends
// (the program bounds its own ending). SIGPIPE is ignored, so a closed standard output
// never ends a run.
#include <optional>

#include "platform/SignalName.h"

namespace platform {

// A reader that closes our standard output (a pipe into `head`) never ends the program:
// SIGPIPE is ignored, so the write fails instead. Nothing to do on Windows.
void keepRunningWhenOutputCloses();

// Installs the handlers; call once, early in main.
void installInterruptionHandlers();

// The signal that asked the run to end, once one has.
std::optional<int> interruptionSignal();
inline bool interrupted() { return interruptionSignal().has_value(); }

// For programs that end at once when asked to: `handler` gets the signal number, from a
// signal handler (async-signal-safe calls only) or, on Windows, from a thread of its own,
// and must end the process. Replaces installInterruptionHandlers' handling.
void onTerminationRequest(void (*handler)(int signal));

// Readable once the run was asked to end, for event loops that wait on descriptors; -1
// before the handlers are installed.
int interruptionDescriptor();

}  // namespace platform
