/*
 * Opens machine-wide registry keys for reading and turns their string values into UTF-8, with
 * stringData decoding the raw bytes.
 */
#include "WinRegistry.h"

#include "WinText.h"

namespace platform::win {

std::optional<RegistryKey> RegistryKey::open(const std::wstring& path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    return RegistryKey(key);
}

RegistryKey::~RegistryKey() {
    // A moved-from key holds null and has nothing to close.
    if (key_ != nullptr) ::RegCloseKey(key_);
}

std::optional<std::string> RegistryKey::stringValue(const std::string& name, std::size_t maxBytes) const {
    std::vector<BYTE> data(maxBytes + sizeof(wchar_t), 0);
    DWORD size = static_cast<DWORD>(maxBytes);
    DWORD type = 0;
    const std::wstring wideName = wide(name);
    // Data longer than maxBytes fails here as well, so a value is never returned cut short.
    if (::RegQueryValueExW(key_, wideName.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return stringData(type, data, size);
}

std::optional<std::string> stringData(DWORD type, const std::vector<BYTE>& data, DWORD size) {
    if (type != REG_SZ) return std::nullopt;
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
    // The stored size usually includes the terminator: "COM3" takes 10 bytes, thus 5 characters,
    // and is cut back to 4.
    if (const size_t end = text.find(L'\0'); end != std::wstring::npos) text.resize(end);
    return narrow(text);
}

}  // namespace platform::win
