// busmate-throughput.exe: the same download as on Linux, into the bench's node behind a COM
// port, run under wine by throughput-wine.sh (the bench is a Linux program there, so the
// image on the node is not checked here; the Linux run checks it).
//   busmate-throughput.exe COM-NUMBER
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Throughput.h"

namespace {

std::wstring temporaryImagePath() {
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t path[MAX_PATH + 1] = {};
    if (::GetTempPathW(MAX_PATH + 1, folder) == 0 || ::GetTempFileNameW(folder, L"bmt", 0, path) == 0) return {};
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    const int port = argc == 2 ? std::atoi(argv[1]) : 0;
    if (port < 1) {
        std::fprintf(stderr, "usage: busmate-throughput.exe COM-NUMBER (the bench's port, e.g. 10)\n");
        return 2;
    }
    const std::wstring imageFile = temporaryImagePath();
    const std::vector<uint8_t> image = throughput::imageBytes();
    std::ofstream(std::filesystem::path(imageFile), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    std::string narrowPath(imageFile.begin(), imageFile.end());  // the temporary folder of a test prefix is ASCII
    const throughput::Outcome outcome = throughput::download("\\\\.\\COM" + std::to_string(port), narrowPath);
    ::DeleteFileW(imageFile.c_str());
    throughput::printFigures(outcome, "not checked here (the Linux run checks it)");
    throughput::printSlots(2000);
    return outcome.completed ? 0 : 1;
}
