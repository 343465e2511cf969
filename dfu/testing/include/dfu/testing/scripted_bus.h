#pragma once
// A USB bus of scripted devices: each answers GET_DESCRIPTOR from a table and hands every
// other request (SET_INTERFACE, the DFU class requests) to a script. It counts what the
// host asks, and can refuse to be opened, leave the bus or be plugged in again.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "dfu/usb_transport.h"

namespace dfu::testing {

// Descriptors as the device sends them, whole.
struct DescriptorTable {
    std::vector<uint8_t> device;
    std::vector<uint8_t> configuration;
    std::map<uint8_t, std::vector<uint8_t>> strings;  // by index; 0 is the language list

    // An STM32-like boot loader: 0483:DF11, serial string 3, one DFU-mode interface with
    // one alternate setting per interface string (strings 4 on), transfer size 2048,
    // DFU version 0x011A.
    static DescriptorTable bootLoader(const std::string& serial, const std::vector<std::string>& targets);
};

// UTF-16LE string descriptor of an ASCII text.
std::vector<uint8_t> stringDescriptor(const std::string& text);

using RequestScript = std::function<TransferResult(const SetupPacket& setup, std::span<const uint8_t> out)>;

struct ScriptedDevice {
    DescriptorTable descriptors;
    // Everything but GET_DESCRIPTOR; unset: a stall.
    RequestScript script;
    OpenFailure openFailure = OpenFailure::none;
};

class ScriptedBus final : public UsbBus {
public:
    ScriptedBus();

    void attach(const std::string& port, ScriptedDevice device);
    void detach(const std::string& port);
    // Leaves and comes back at once: a new instance at the same port.
    void replug(const std::string& port);

    std::vector<std::string> ports() override;
    std::unique_ptr<UsbDevice> open(const std::string& portPath) override;
    std::vector<BusDevice> devices() override;
    OpenedDevice openDevice(const std::string& portPath) override;

    int opens(const std::string& port) const;
    int descriptorReads(const std::string& port) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace dfu::testing
