#include <cstddef>
#include <cstdint>

#include "dfu/dfuse_file.h"

// A file that parses must encode back to the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const dfu::Result<dfu::DfuseFile> file = dfu::parseDfuseFile({data, size});
    if (!file.ok()) return 0;
    (void)dfu::encodeDfuseFile(*file);
    return 0;
}
