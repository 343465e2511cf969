// Texts between the suite (UTF-8) and the Windows API (UTF-16), and the system's messages.
#pragma once

#include <string>
#include <string_view>

namespace platform::win {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// FormatMessage's text for a system error code, without the trailing line end.
std::string systemMessage(unsigned long code);

}  // namespace platform::win
