// How one program asks another of the suite to end on Windows, where there are no signals:
// Ctrl-C and the console's close come through the console control handler, and a parent
// sets the child's end-request event (a machine-wide named event per process id, with the
// suite's rights). Both are given the POSIX signal numbers that the rest of the suite knows.
#pragma once

#include <string>

#include "platform/UniqueHandle.h"

namespace platform::win {

constexpr int kHangUp = 1;      // SIGHUP: the console went away
constexpr int kInterrupt = 2;   // SIGINT: Ctrl-C or Ctrl-Break
constexpr int kTerminate = 15;  // SIGTERM: asked to end by the parent or the session

// The end-request event of process `pid`, opened or made (manual reset, so that a request
// made before the process watches stays set).
UniqueHandle endRequestEvent(unsigned long pid);
std::wstring endRequestEventName(unsigned long pid);

// The console control handler: passes the event on as its signal number and, for the events
// after which the system ends the process (a close, a log-off of our own session, a
// shutdown), waits (bounded) for the run to end the process by itself. False for an event it
// does not know.
bool handleConsoleEvent(unsigned long event);

// Calls `onRequest` with the signal number for every request to end this process, from a
// thread of the system's or of its own (never from a signal handler, so it may block).
// A later call replaces the callback.
void watchEndRequests(void (*onRequest)(int signal));

}  // namespace platform::win
