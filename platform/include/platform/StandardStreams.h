// Standard output and error as the bytes a program writes.
#pragma once

namespace platform {

// Lines end in "\n" as written: the C runtime of Windows opens standard output and error in
// text mode, which would end every line in CR LF. Call before anything is written.
void writeStandardStreamsAsBinary();

}  // namespace platform
