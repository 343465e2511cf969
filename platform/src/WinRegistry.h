// Reading the local machine's registry, for the Windows forms.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::win {

class RegistryKey {
public:
    // Below HKEY_LOCAL_MACHINE, for reading.
    static std::optional<RegistryKey> open(const std::wstring& path);
    RegistryKey(RegistryKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    RegistryKey& operator=(RegistryKey&&) = delete;
    ~RegistryKey();
    HKEY get() const { return key_; }

    // A string value read into a zeroed buffer of `maxBytes`; nothing when it is missing or
    // not a string.
    std::optional<std::string> stringValue(const std::string& name, std::size_t maxBytes) const;
    // The names of the key's subkeys, at most `most` of them.
    std::vector<std::string> subkeyNames(std::size_t most) const;

private:
    explicit RegistryKey(HKEY key) : key_(key) {}
    HKEY key_ = nullptr;
};

// String data only; the data read is bounded and need not end in a terminator.
std::optional<std::string> stringData(DWORD type, const std::vector<BYTE>& data, DWORD size);

}  // namespace platform::win
