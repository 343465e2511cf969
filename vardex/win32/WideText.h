#pragma once
// The windows speak UTF-16; the logic speaks UTF-8.
#include <windows.h>

#include <string>

namespace vardex::win32 {

std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& text);
// A window's text, whole.
std::wstring windowText(HWND window);

}  // namespace vardex::win32
