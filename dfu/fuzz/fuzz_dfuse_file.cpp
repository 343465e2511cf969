#include <cstddef>
#include <cstdint>
#include <vector>

#include "dfu/crc32.h"
#include "dfu/dfuse_file.h"

namespace {

void parseAndReencode(const std::vector<uint8_t>& bytes) {
    const dfu::Result<dfu::DfuseFile> file = dfu::parseDfuseFile(bytes);
    if (!file.ok()) return;
    // What was read must survive being written and read again (padding and flag values
    // of the original need not).
    const dfu::Result<dfu::DfuseFile> again = dfu::parseDfuseFile(dfu::encodeDfuseFile(*file));
    if (!again.ok() || again->images != file->images) __builtin_trap();
}

}  // namespace

// Each input is read as it is and, so that the structure behind the CRC gets explored
// too, once more with its suffix CRC made right.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    parseAndReencode(bytes);
    if (bytes.size() < 4) return 0;
    const uint32_t crc = dfu::suffixCrc(std::span(bytes).first(bytes.size() - 4));
    for (size_t i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    parseAndReencode(bytes);
    return 0;
}
