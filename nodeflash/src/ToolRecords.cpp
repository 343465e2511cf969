/*
 * Turns the tool's JSON answers into plain records. Each decoder parses the first JSON value,
 * walks down to the wanted member through the lookups by key and copies the result out. The typed
 * lookups tell three cases apart: a value of the right kind, nothing there (absent or null), and a
 * wrong kind, which becomes an error. Those for objects and lists return pointers into the parsed
 * document, which therefore has to outlive them. decodeProgress reports no errors and falls back
 * to 0 instead.
 */
#include "ToolRecords.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Latin1.h"

namespace nodeflash {
namespace {

using Json = nlohmann::json;

bool equalsIgnoringCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (std::size_t index = 0; index < left.size(); ++index) {
        // std::tolower is undefined for negative values other than EOF, and a plain char above
        // 0x7F can be negative.
        const auto a = static_cast<unsigned char>(left[index]);
        const auto b = static_cast<unsigned char>(right[index]);
        if (std::tolower(a) != std::tolower(b)) {
            return false;
        }
    }
    return true;
}

Error notDecodable(std::string_view why) {
    std::string text = "the tool's answer does not decode: ";
    text.append(why);
    return Error{std::move(text)};
}

// Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "\"" + std::string(...).
std::string quotedKeyIs(std::string_view key, std::string_view what) {
    std::string text = "\"";
    text.append(key).append("\" is ").append(what);
    return text;
}

// The tool prints the bytes it got from the nodes as they are, so its output is read as
// one character per byte.
Expected<Json> parseFirstObject(std::string_view document) {
    // A lone node byte such as 0xE9 is not valid UTF-8 and the JSON parser would reject it; as
    // Latin-1 it becomes the two bytes C3 A9.
    std::istringstream input(latin1ToUtf8(document));
    Json value;
    try {
        // Stream extraction stops after one JSON value, so text behind it does no harm; parsing
        // the whole string in one call would fail on it.
        input >> value;
    } catch (const Json::exception& failure) {
        return notDecodable(failure.what());
    }
    if (!value.is_object()) {
        return notDecodable("not a JSON object");
    }
    return value;
}

// The member of `object` whose key matches without regard to case; null when absent.
const Json* member(const Json& object, std::string_view key) {
    // Objects keep their keys in byte order, so if one object holds both "Node" and "node", "Node"
    // is found first and wins.
    for (auto item = object.begin(); item != object.end(); ++item) {
        if (equalsIgnoringCase(item.key(), key)) {
            return &item.value();
        }
    }
    return nullptr;
}

// Success with a null pointer means absent or JSON null, so callers test for the error first and
// for the pointer second.
Expected<const Json*> objectMember(const Json& object, std::string_view key) {
    const Json* found = member(object, key);
    if (found != nullptr && !found->is_object() && !found->is_null()) {
        return notDecodable(quotedKeyIs(key, "not an object"));
    }
    return found != nullptr && found->is_object() ? found : nullptr;
}

Expected<const Json*> arrayMember(const Json& object, std::string_view key) {
    const Json* found = member(object, key);
    if (found != nullptr && !found->is_array() && !found->is_null()) {
        return notDecodable(quotedKeyIs(key, "not a list"));
    }
    return found != nullptr && found->is_array() ? found : nullptr;
}

// A text field; nothing when absent or null.
Expected<std::optional<std::string>> textMember(const Json& object, std::string_view key) {
    const Json* found = member(object, key);
    if (found == nullptr || found->is_null()) {
        return std::optional<std::string>();
    }
    if (!found->is_string()) {
        return notDecodable(quotedKeyIs(key, "not a text"));
    }
    return std::optional<std::string>(found->get<std::string>());
}

// The object `inner` of the first element of the list `list` in `document`; null when
// the list is absent or empty.
Expected<const Json*> firstElementObject(const Json& document, std::string_view list, std::string_view inner) {
    auto elements = arrayMember(document, list);
    if (!elements) {
        return elements.error();
    }
    // The empty list has to be caught before element 0 is taken, since indexing a const array past
    // its end is undefined.
    if (*elements == nullptr || (*elements)->empty()) {
        return static_cast<const Json*>(nullptr);
    }
    // Elements after the first are neither read nor checked.
    const Json& first = (**elements)[0];
    if (!first.is_object()) {
        std::string why = "an element of ";
        why += quotedKeyIs(list, "not an object");
        return notDecodable(why);
    }
    return objectMember(first, inner);
}

}  // namespace

// A missing or null "devices" list gives an empty result, but each element that is there must be
// complete: one without a device or a node id fails the whole document, so a node is not dropped
// silently.
Expected<Devices> decodeDevices(std::string_view document) {
    auto parsed = parseFirstObject(document);
    if (!parsed) {
        return parsed.error();
    }
    auto elements = arrayMember(*parsed, "devices");
    if (!elements) {
        return elements.error();
    }
    Devices devices;
    if (*elements == nullptr) {
        return devices;
    }
    for (const Json& element : **elements) {
        if (!element.is_object()) {
            return notDecodable("an element of \"devices\" is not an object");
        }
        auto device = objectMember(element, "device");
        if (!device) {
            return device.error();
        }
        if (*device == nullptr) {
            return notDecodable("an element of \"devices\" has no \"device\"");
        }
        auto node = textMember(**device, "node");
        if (!node) {
            return node.error();
        }
        if (!node->has_value() || (*node)->empty()) {
            return notDecodable("a device has no node id");
        }
        // The text is textMember's own copy, not part of the parsed document, so it can be moved
        // out.
        devices.nodes.push_back(std::move(**node));
    }
    return devices;
}

Expected<Responses> decodeResponses(std::string_view document) {
    auto parsed = parseFirstObject(document);
    if (!parsed) {
        return parsed.error();
    }
    auto version = firstElementObject(*parsed, "responses", "versionObject");
    if (!version) {
        return version.error();
    }
    Responses responses;
    if (*version == nullptr) {
        return responses;
    }
    auto node = textMember(**version, "node");
    auto text = textMember(**version, "versionString");
    if (!node) {
        return node.error();
    }
    if (!text) {
        return text.error();
    }
    // Set as soon as a versionObject exists, even if both its texts are missing; the caller then
    // sees an answer with empty fields rather than no answer.
    responses.hasElement = true;
    responses.node = node->value_or("");
    responses.versionString = text->value_or("");
    return responses;
}

// An absent or empty list, an absent configObject and an absent or null Value all leave the value
// unset; an empty string still counts as a value.
Expected<MemoryResponses> decodeMemoryResponses(std::string_view document) {
    auto parsed = parseFirstObject(document);
    if (!parsed) {
        return parsed.error();
    }
    auto config = firstElementObject(*parsed, "responses", "configObject");
    if (!config) {
        return config.error();
    }
    MemoryResponses responses;
    if (*config == nullptr) {
        return responses;
    }
    auto value = textMember(**config, "Value");
    if (!value) {
        return value.error();
    }
    responses.value = std::move(*value);
    return responses;
}

// A missing EnterResult and one without a Request both give an empty request, so the caller cannot
// tell them apart.
Expected<EnterResult> decodeEnterResult(std::string_view document) {
    auto parsed = parseFirstObject(document);
    if (!parsed) {
        return parsed.error();
    }
    auto result = objectMember(*parsed, "EnterResult");
    if (!result) {
        return result.error();
    }
    EnterResult enter;
    if (*result == nullptr) {
        return enter;
    }
    auto request = textMember(**result, "Request");
    if (!request) {
        return request.error();
    }
    enter.request = request->value_or("");
    return enter;
}

Expected<InvalidateResult> decodeInvalidateResult(std::string_view document) {
    auto parsed = parseFirstObject(document);
    if (!parsed) {
        return parsed.error();
    }
    auto value = textMember(*parsed, "invalidate");
    if (!value) {
        return value.error();
    }
    return InvalidateResult{value->value_or("")};
}

int decodeProgress(std::string_view line) {
    auto parsed = parseFirstObject(line);
    if (!parsed) {
        return 0;
    }
    const Json* update = member(*parsed, "update");
    if (update == nullptr || !update->is_number_integer()) {
        return 0;
    }
    // The parser stores non-negative integers as unsigned and negative ones as signed, so each
    // kind has its own range check before narrowing: 3000000000 gives 0 instead of wrapping, while
    // -5 passes as -5. A fraction such as 10.5 was already turned away above.
    if (update->is_number_unsigned()) {
        const auto value = update->get<std::uint64_t>();
        return value <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? static_cast<int>(value) : 0;
    }
    const auto value = update->get<std::int64_t>();
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()
               ? static_cast<int>(value)
               : 0;
}

}  // namespace nodeflash
