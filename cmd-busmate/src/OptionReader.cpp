/*
 * Turns option values into checked numbers and reports the first one that fails. The numeric
 * readers all pass through read, which finds the option and parses it; within and oneOf then apply
 * their limits and send a miss to refuse. They share failed_: once it is set, later numeric reads
 * return 0 without another message. As 0 can also be a legal value, a caller has to ask failed()
 * before it uses what it read.
 */
#include "OptionReader.h"

#include <sstream>
#include <variant>

#include "NumberConversion.h"
#include "platform/RegularFile.h"

namespace {

std::string rangeText(uint64_t low, uint64_t high) {
    std::ostringstream text;
    text << "a number from " << low << " to " << high;
    // Limits above 0xFFFF are repeated in hexadecimal: a high of 0xFFFFFFFF reads "a number from 0
    // to 4294967295 (0xffffffff)", while 255 stays decimal only.
    if (high > 0xFFFF) text << " (0x" << std::hex << high << ")";
    return text.str();
}

std::string choiceText(std::initializer_list<uint64_t> allowed) {
    std::string text;
    size_t index = 0;
    for (const uint64_t value : allowed) {
        // The last value is joined with "or": 1, 2, 3 gives "1, 2 or 3", and a single value stands
        // alone.
        if (index > 0) text += index + 1 == allowed.size() ? " or " : ", ";
        text += std::to_string(value);
        ++index;
    }
    return text;
}

// Through the platform's files, which read a UTF-8 name as Windows has it (wide characters).
bool isEmptyFile(const std::string& name) {
    const auto file = platform::RegularFile::open(name);
    const auto* opened = std::get_if<platform::RegularFile>(&file);
    return opened != nullptr && opened->size() == 0;
}

}  // namespace

OptionReader::OptionReader(ArgumentMap& arguments, std::ostream& errors) : arguments_(arguments), errors_(errors) {}

bool OptionReader::has(const Option& option) const { return arguments_.exist(option.longKey, option.shortKey); }

std::string OptionReader::text(const Option& option) { return arguments_.getValue(option.longKey, option.shortKey); }

// The name comes back even when the file is refused, so only failed() tells the caller to stop.
std::string OptionReader::imageFile(const Option& option) {
    const std::string name = text(option);
    // A file that cannot be looked at is left to the download, which reports it as unreadable.
    if (!failed_ && isEmptyFile(name)) {
        errors_ << "cmd-busmate: the firmware file " << name
                << " is empty; nothing was sent. Give a complete firmware file.\n";
        failed_ = true;
    }
    return name;
}

// The range check comes before the cast, so 256 is refused and not cut down to node 0.
uint8_t OptionReader::u8(const Option& option) { return static_cast<uint8_t>(within(option, 0, 0xFF)); }

uint32_t OptionReader::u32(const Option& option) { return static_cast<uint32_t>(within(option, 0, 0xFFFFFFFF)); }

uint64_t OptionReader::within(const Option& option, uint64_t low, uint64_t high) {
    std::string key, value;
    uint64_t number = 0;
    const Read outcome = read(option, key, value, number);
    if (outcome == Read::Refused) return 0;
    // TooLarge leaves number at 0, which may lie within the range, so the outcome is tested as
    // well.
    if (outcome == Read::TooLarge || number < low || number > high)
        return refuse(key, "must be " + rangeText(low, high), value);
    return number;
}

uint64_t OptionReader::oneOf(const Option& option, std::initializer_list<uint64_t> allowed) {
    std::string key, value;
    uint64_t number = 0;
    const Read outcome = read(option, key, value, number);
    if (outcome == Read::Refused) return 0;
    for (const uint64_t candidate : allowed) {
        if (outcome == Read::Number && number == candidate) return number;
    }
    return refuse(key, "must be " + choiceText(allowed), value);
}

OptionReader::Read OptionReader::read(const Option& option, std::string& key, std::string& value, uint64_t& number) {
    if (failed_) return Read::Refused;
    key = arguments_.presentKey(option.longKey, option.shortKey);
    if (key.empty()) {
        errors_ << "cmd-busmate: this command needs " << option.longKey
                << (*option.shortKey ? std::string(" or ") + option.shortKey : "") << "\n";
        failed_ = true;
        return Read::Refused;
    }
    value = arguments_.getValue(key);
    // This goes first because parseNumber also gives nothing for a value beyond 64 bits;
    // 18446744073709551616 would otherwise be reported as not being a number.
    if (isNumberTooLarge(value)) return Read::TooLarge;
    const auto parsed = parseNumber(value);
    if (!parsed) {
        refuse(key, "needs a number (decimal, 0x hexadecimal or 0 octal)", value);
        return Read::Refused;
    }
    number = *parsed;
    return Read::Number;
}

uint64_t OptionReader::refuse(const std::string& key, const std::string& expectation, const std::string& value) {
    errors_ << "cmd-busmate: " << key << " " << expectation << ", got \"" << value << "\"\n";
    failed_ = true;
    return 0;
}
