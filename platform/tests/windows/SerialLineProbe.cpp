// Opens COM<n> as one of the suite's lines, says "ready", then reads what comes within one
// answer window: how long the first byte took and every byte, in hex, one line each.
//   serial_line_probe N manikin|can
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/SerialPort.h"

int main(int argc, char** argv) {
    if (argc != 3) return 64;
    // Asked as a COM port is, without opening it: this one and the next, which is not there.
    const int number = std::atoi(argv[1]);
    std::printf("present %d %d\n", platform::serialPortPresent(platform::comPortPath(number)) ? 1 : 0,
                platform::serialPortPresent(platform::comPortPath(number + 1)) ? 1 : 0);
    auto opened = platform::SerialPort::open(platform::comPortPath(std::atoi(argv[1])));
    if (!opened.port) {
        std::printf("open failed: %d\n", static_cast<int>(opened.error));
        return 1;
    }
    const bool canLine = std::string(argv[2]) == "can";
    if (!opened.port->configure({.hardwareFlowControlOff = canLine}).ok()) {
        std::printf("configure failed\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const auto start = platform::Clock::now();
    const auto deadline = start + std::chrono::milliseconds(1000);
    std::string bytes;
    long long firstAfter = -1;
    std::uint8_t buffer[64];
    while (platform::Clock::now() < deadline && bytes.size() < 6) {
        const platform::ReadResult got = opened.port->read(buffer, deadline);
        if (got.status == platform::ReadStatus::Gone) break;
        if (got.status != platform::ReadStatus::Data) continue;
        if (firstAfter < 0) {
            firstAfter = std::chrono::duration_cast<std::chrono::milliseconds>(platform::Clock::now() - start).count();
        }
        for (std::size_t i = 0; i < got.count; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x", buffer[i]);
            bytes += hex;
        }
    }
    std::printf("first %lld\nbytes %s\n", firstAfter, bytes.c_str());
    return 0;
}
