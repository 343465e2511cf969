// Holds a COM port open without sharing, as a terminal program does, until it is ended:
// the port is then "occupied" for every other program. A test tool for the Windows runs.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: hold-port COMn\n", stderr);
        return 64;
    }
    const std::wstring path = std::wstring(L"\\\\.\\") + argv[1];
    HANDLE port = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold-port: cannot open %ls (error %lu)\n", argv[1], ::GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    ::Sleep(INFINITE);
    return 0;
}
