#pragma once

namespace platform {

// "SIGINT", "SIGTERM" or "SIGHUP", the signals that ask a run to end; "a signal" otherwise.
const char* signalName(int signal);

}  // namespace platform
