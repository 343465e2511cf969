#pragma once
// One request on the virtual bus as the device sees it, and its answer.
#include <cstdint>
#include <span>
#include <vector>

namespace bench {

struct UsbSetup {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;

    bool deviceToHost() const { return (requestType & 0x80) != 0; }
};

struct UsbAnswer {
    bool stall = false;
    std::vector<uint8_t> data;

    static UsbAnswer refused() { return {true, {}}; }
    static UsbAnswer accepted(std::vector<uint8_t> data = {}) { return {false, std::move(data)}; }
};

}  // namespace bench
