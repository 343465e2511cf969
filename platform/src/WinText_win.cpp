/*
 * Converts text between UTF-8 and UTF-16 and words system error codes; it also defines the
 * CloseHandle wrapper for system handles. Both conversions call the API twice, first for the size
 * and then to fill a string of that size.
 */
#include "WinText.h"

#include <windows.h>

#include "platform/UniqueHandle.h"

namespace platform {

void closeSystemHandle(void* handle) { ::CloseHandle(handle); }

namespace win {

std::wstring wide(std::string_view utf8) {
    // The API treats a length of zero as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
    }
    return text;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    // Sizes differ between the encodings: "é" is one UTF-16 unit but two bytes. A failed size call
    // leaves the text empty.
    std::string text(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(), size, nullptr,
                              nullptr);
    }
    return text;
}

std::string systemMessage(unsigned long code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, hence the pointer to a pointer and the LocalFree below.
    // Placeholders such as %1 stay as they are, since no arguments are passed.
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? narrow(std::wstring_view(buffer, length)) : std::string();
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    // Codes the system has no message for still give a usable text, such as "system error 1234".
    if (text.empty()) text = "system error " + std::to_string(code);
    return text;
}

}  // namespace win
}  // namespace platform
