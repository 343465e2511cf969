// Reads the numeric options of one command. The first value that is not a number, or that
// does not fit its field, is reported and remembered: the command then runs nothing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>

#include "ArgumentMap.h"

// An option that may be given in its long or short form ("" when it has none).
struct Option {
    const char* longKey;
    const char* shortKey;
};

class OptionReader {
public:
    OptionReader(ArgumentMap& arguments, std::ostream& errors);

    bool has(const Option& option) const;
    std::string text(const Option& option);
    // The name of a firmware image to download. An empty file is refused: its download
    // would end the node's old firmware and write nothing in its place.
    std::string imageFile(const Option& option);

    // Node ids, parameters, modules: one byte on the wire.
    uint8_t u8(const Option& option);
    // Extended ids: a 32-bit field of the request.
    uint32_t u32(const Option& option);
    // A value within low..high (both included).
    uint64_t within(const Option& option, uint64_t low, uint64_t high);
    // One of a few values.
    uint64_t oneOf(const Option& option, std::initializer_list<uint64_t> allowed);

    bool failed() const { return failed_; }

private:
    enum class Read { Number, TooLarge, Refused };
    // The option's number; Refused (reported) when it is absent or not a number, TooLarge
    // (for the caller to report with its range) when it does not fit 64 bits.
    Read read(const Option& option, std::string& key, std::string& value, uint64_t& number);
    uint64_t refuse(const std::string& key, const std::string& expectation, const std::string& value);

    ArgumentMap& arguments_;
    std::ostream& errors_;
    bool failed_ = false;
};
