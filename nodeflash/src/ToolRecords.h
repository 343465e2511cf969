// The records nodeflash reads from the tool's documents. Keys match without regard to
// case; keys not read are ignored; a missing key leaves its field empty; a value of the
// wrong kind makes the document fail to decode. Only the first JSON value of a document
// is read: the tool may print a warning object ahead of, or instead of, the record.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PlatformTypes.h"

namespace nodeflash {

// {"devices": [ {"device": {"node": ...}}, ... ]}
struct Devices {
    std::vector<std::string> nodes;
};

// {"responses": [ {"versionObject": {"node": ..., "versionString": ...}}, ... ]}
struct Responses {
    bool hasElement = false;  // false: the node gave no version
    std::string node;
    std::string versionString;
};

// {"responses": [ {"configObject": {"Value": ...}}, ... ]}
struct MemoryResponses {
    std::optional<std::string> value;  // of the first element; empty when none or null
};

// {"EnterResult": {"Request": ...}}
struct EnterResult {
    std::string request;
};

// {"invalidate": ...}
struct InvalidateResult {
    std::string value;
};

Expected<Devices> decodeDevices(std::string_view document);
Expected<Responses> decodeResponses(std::string_view document);
Expected<MemoryResponses> decodeMemoryResponses(std::string_view document);
Expected<EnterResult> decodeEnterResult(std::string_view document);
Expected<InvalidateResult> decodeInvalidateResult(std::string_view document);

// The "update" value of one progress line, {"update": integer}; 0 for any other line.
int decodeProgress(std::string_view line);

}  // namespace nodeflash
