#include "platform/StandardStreams.h"

namespace platform {

// POSIX streams are binary.
void writeStandardStreamsAsBinary() {}

}  // namespace platform
