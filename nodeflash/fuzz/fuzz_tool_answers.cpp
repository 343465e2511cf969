// The tool's answers and the firmware headers are outside input: no byte sequence may
// crash the decoders.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "FwFileHeader.h"
#include "LineSplitter.h"
#include "ToolMessages.h"
#include "ToolRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)nodeflash::decodeDevices(text);
    (void)nodeflash::decodeResponses(text);
    (void)nodeflash::decodeMemoryResponses(text);
    (void)nodeflash::decodeEnterResult(text);
    (void)nodeflash::decodeInvalidateResult(text);
    (void)nodeflash::decodeProgress(text);
    (void)nodeflash::portErrors(text);
    // A download's output as it arrives: the first byte cuts it into two pieces.
    nodeflash::LineSplitter lines([](const std::string& line) { (void)nodeflash::decodeProgress(line); }, 16);
    const std::size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    lines.feed(text.substr(0, cut));
    lines.feed(text.substr(cut));
    lines.finish();
    if (const auto header = nodeflash::FwFileHeader::parse(std::span<const std::uint8_t>(data, size))) {
        (void)header->versionText();
    }
    return 0;
}
