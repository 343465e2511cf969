#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "bls2010/Engine.h"

namespace bls_2010 {

// Settings of the network command (id 53, write form).
struct WiFiSettings {
    int firstNumber = 0;  // sent as 255 when negative
    std::uint8_t numbers[4] = {0, 0, 0, 0};
    std::string networkName;  // at most 32 characters
    std::string passPhrase;   // at most 64
    // At most 15 characters each; the first two are sent, the others only checked.
    std::array<std::string, 4> addresses;
};

// Builds commands in the engine's outgoing command object and sends them. Every operation
// returns 0 when the frame was written, -1 otherwise.
class CommandSender {
public:
    explicit CommandSender(Engine& engine) : engine_(engine) {}

    int sendCommand0();
    int sendCommand4();
    int requestReboot();
    int requestUpgradeMode();
    int requestDeviceInfo();
    int requestSerialNumber();
    int requestLifetimeCount(std::uint8_t readModify, std::uint8_t itemType);
    int sendSerialNumber(const std::string& serialNumber);

    // Command 22, select form; refused (-1, nothing sent) for a text over 25 characters.
    int selectGuidelines(const std::string& guidelinesId);
    // Command 53, write form; refused (-1, nothing sent) when a text is too long.
    int writeWiFiSettings(const WiFiSettings& settings);

    // Any command: `fill` adds the elements after the header.
    int send(std::uint8_t id, const std::function<void(CMessage&)>& fill);

private:
    Engine& engine_;
};

}  // namespace bls_2010
