#include "CanUpdateDecision.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace vardex {
namespace {

// The value of a tab-separated "Name=value" field; nullopt when the line has none.
std::optional<std::string_view> fieldValue(std::string_view line, std::string_view name) {
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find('\t', at), line.size());
        const std::string_view field = line.substr(at, end - at);
        if (field.starts_with(name) && field.size() > name.size() && field[name.size()] == '=') {
            std::string_view value = field.substr(name.size() + 1);
            if (value.ends_with('\r')) value.remove_suffix(1);
            return value;
        }
        at = end + 1;
    }
    return std::nullopt;
}

}  // namespace

bool canLineNeedsWrite(const std::string& line, bool force) {
    if (line.find("Expect=") == std::string::npos) return false;
    if (force) return true;
    const std::optional<std::string_view> node = fieldValue(line, "Ver");
    const std::optional<std::string_view> file = fieldValue(line, "Expect");
    if (!node || !file) return true;
    // std::string_view compares as unsigned bytes, as nodeflash does.
    return *file > *node;
}

}  // namespace vardex
