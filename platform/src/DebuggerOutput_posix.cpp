/*
 * Reports that nothing was written, whatever the line.
 */
#include "platform/DebuggerOutput.h"

namespace platform {

bool writeToDebugger(const std::string&) { return false; }

}  // namespace platform
