#pragma once
// Outside text quoted in a message: a line end or another control character in it would
// break the line or vanish, so each is written as an escape ("\n", "\t", "\x1B").
#include <string>
#include <string_view>

namespace vardex {

std::string visibleText(std::string_view text);

}  // namespace vardex
