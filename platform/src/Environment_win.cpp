/*
 * Gives the Windows answers about temporary folder, computer name, local time and the program's
 * own path. It asks the wide system calls and narrows the results on the way out. Most of the care
 * goes into the lengths those calls return, which mean different things on success and when the
 * buffer is too small.
 */
#include <windows.h>

#include <algorithm>
#include <vector>

#include "WinText.h"
#include "platform/Environment.h"

namespace platform {
namespace {

std::optional<std::string> nonEmptyEnvironment(const wchar_t* name) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    // This size counts the terminator, so 0 means unset and 1 means empty.
    if (size <= 1) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), size);
    // On success the length leaves the terminator out and is below size. A value that grew between
    // the two calls gives a larger number and counts as unset.
    if (length == 0 || length >= size) return std::nullopt;
    value.resize(length);
    return win::narrow(value);
}

std::optional<std::string> systemComputerName() {
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(buffer, &size) || size == 0) return std::nullopt;
    return win::narrow(std::wstring_view(buffer, size));
}

}  // namespace

TemporaryFolder temporaryFolder() {
    if (auto temp = nonEmptyEnvironment(L"TEMP")) return {*temp, {}};
    if (auto tmp = nonEmptyEnvironment(L"TMP")) return {*tmp, {}};
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    // A length above MAX_PATH is the size needed, not text in the buffer.
    if (length == 0 || length > MAX_PATH)
        return {"", "no temporary folder is set (TEMP); set TEMP to a folder of yours"};
    std::string path = win::narrow(std::wstring_view(buffer, length));
    // The system's path ends in a backslash, which is dropped, except from a root such as "C:\",
    // three characters long.
    if (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return {path, {}};
}

// The user's temporary folder on Windows is already the user's own.
TemporaryFolder privateFolderIn(const std::string& base) { return {base, {}}; }

std::string computerName() {
    std::string name = nonEmptyEnvironment(L"COMPUTERNAME").value_or(systemComputerName().value_or("DEFAULTCOMPUTER"));
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\\', '_');
    return name;
}

std::optional<std::tm> localTimeNow() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    std::tm local{};
    // tm counts years from 1900 and months from 0, so June 2024 becomes 124 and 5.
    local.tm_year = now.wYear - 1900;
    local.tm_mon = now.wMonth - 1;
    local.tm_mday = now.wDay;
    local.tm_hour = now.wHour;
    local.tm_min = now.wMinute;
    local.tm_sec = now.wSecond;
    local.tm_wday = now.wDayOfWeek;
    // Negative means unknown, which lets mktime work out daylight saving time itself.
    local.tm_isdst = -1;
    return local;
}

std::string executableFolder() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A path that was cut short returns the full buffer size, so only a smaller length is
        // complete; otherwise the buffer doubles from 260 until it has passed 32768.
        if (length < buffer.size()) {
            std::wstring path(buffer.data(), length);
            const size_t slash = path.find_last_of(L"\\/");
            if (slash == std::wstring::npos) return {};
            // For "C:\app.exe" the slash is at 2 and three characters are kept, as "C:" alone
            // would mean the current folder of that drive.
            return win::narrow(path.substr(0, slash == 2 && path[1] == L':' ? 3 : slash));
        }
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string programShortName() {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "program";
    std::wstring name(buffer, length);
    if (const size_t slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) name.erase(0, slash + 1);
    // The case of the ending does not matter: "Tool.EXE" gives "Tool". A name that is only ".exe"
    // stays, so the result is not empty.
    if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0) name.resize(name.size() - 4);
    return win::narrow(name);
}

}  // namespace platform
