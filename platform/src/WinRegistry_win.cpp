/*
 * Reads string values and subkey names below HKEY_LOCAL_MACHINE, converting between the suite's
 * UTF-8 and the registry's UTF-16. A RegistryKey owns its handle, and both reads are bounded by
 * the caller.
 */
#include "WinRegistry.h"

#include "WinText.h"

#include <iterator>

namespace platform::win {

std::optional<RegistryKey> RegistryKey::open(const std::wstring& path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    return RegistryKey(key);
}

RegistryKey::~RegistryKey() {
    // A key that was moved from holds null and has nothing to close.
    if (key_ != nullptr) ::RegCloseKey(key_);
}

std::optional<std::string> RegistryKey::stringValue(const std::string& name, std::size_t maxBytes) const {
    std::vector<BYTE> data(maxBytes + sizeof(wchar_t), 0);
    DWORD size = static_cast<DWORD>(maxBytes);
    DWORD type = 0;
    const std::wstring wideName = wide(name);
    // A value longer than maxBytes fails here with ERROR_MORE_DATA, so it is dropped, not cut
    // short.
    if (::RegQueryValueExW(key_, wideName.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return stringData(type, data, size);
}

std::vector<std::string> RegistryKey::subkeyNames(std::size_t most) const {
    std::vector<std::string> names;
    // A key name is at most 255 characters.
    wchar_t name[256];
    for (DWORD index = 0; names.size() < most; ++index) {
        // The call overwrites length with the name's length, so the full capacity must be set
        // again each round.
        DWORD length = static_cast<DWORD>(std::size(name));
        const LONG status = ::RegEnumKeyExW(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) break;
        names.push_back(narrow(std::wstring_view(name, length)));
    }
    return names;
}

std::optional<std::string> stringData(DWORD type, const std::vector<BYTE>& data, DWORD size) {
    if (type != REG_SZ) return std::nullopt;
    // The size is in bytes: 7 bytes give 3 characters and the odd byte is ignored. It must not
    // exceed the buffer.
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
    if (const size_t end = text.find(L'\0'); end != std::wstring::npos) text.resize(end);
    return narrow(text);
}

}  // namespace platform::win
