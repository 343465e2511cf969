#pragma once
// The few Windows services the WinUSB bus needs, in plain C++ types: SetupAPI's list of
// present USB devices and WinUSB's calls on one opened device. The system form is in
// winusb_system_win.cpp; tests put a fake behind it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dfu/usb_transport.h"
#include "winusb_status.h"

namespace dfu {

// One present USB device as the system lists it, texts in UTF-8.
struct WinUsbDeviceInfo {
    std::string interfacePath;               // what CreateFileW opens
    std::string instanceId;                  // "USB\VID_0483&PID_DF11\<serial>"
    std::string location;                    // "Port_#0004.Hub_#0001"
    std::vector<std::string> compatibleIds;  // "USB\Class_FE&SubClass_01&Prot_02", ...; empty when unknown
};

struct WinUsbTransfer {
    WinUsbStatus status = WinUsbStatus::failed;
    size_t transferred = 0;
};

// One device opened through WinUSB; destroying it closes it.
class WinUsbHandle {
public:
    virtual ~WinUsbHandle() = default;
    // Time-out of every transfer on the default pipe.
    virtual WinUsbStatus setControlTimeout(uint32_t milliseconds) = 0;
    // `buffer` holds the data to send, or receives the data read; it is exactly
    // setup.length long.
    virtual WinUsbTransfer controlTransfer(const SetupPacket& setup, std::span<uint8_t> buffer) = 0;
    virtual WinUsbStatus setAlternateSetting(uint8_t interfaceNumber, uint8_t alternate) = 0;
};

struct WinUsbOpened {
    std::unique_ptr<WinUsbHandle> handle;  // null unless status is ok
    WinUsbStatus status = WinUsbStatus::failed;
};

class WinUsbSystem {
public:
    virtual ~WinUsbSystem() = default;
    virtual std::vector<WinUsbDeviceInfo> presentDevices() = 0;
    virtual WinUsbOpened open(const std::string& interfacePath) = 0;
};

// SetupAPI and WinUSB themselves; only on Windows.
std::unique_ptr<WinUsbSystem> openWindowsUsbSystem();

}  // namespace dfu
