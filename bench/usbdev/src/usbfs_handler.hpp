#pragma once
// The kernel's side of /dev/bus/usb/BBB/DDD for umockdev: answers the usbfs ioctls that
// libusb sends (claiming, SET_INTERFACE, control URBs and their reaping) by passing each
// control request to the bench device's socket on the virtual bus, so one device serves
// both transports.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

struct _UMockdevIoctlBase;
struct _UMockdevIoctlClient;

namespace bench {

// What a device node stands for: the bench device's socket and the node's numbers.
struct UsbfsNode {
    std::string socketPath;
    uint8_t busNumber = 1;
    uint8_t deviceNumber = 0;
    uint8_t portNumber = 0;
};

struct UsbfsCounters {
    uint64_t requests = 0;    // control requests passed to devices
    uint64_t emptyReaps = 0;  // REAPURBNDELAY calls that found nothing (libusb polls a regular file)
};

class UsbfsHandler {
public:
    UsbfsHandler();
    UsbfsHandler(const UsbfsHandler&) = delete;
    UsbfsHandler& operator=(const UsbfsHandler&) = delete;
    ~UsbfsHandler();

    _UMockdevIoctlBase* base() const { return base_; }

    // The node "/dev/bus/usb/BBB/DDD" answers for the device until `forget`.
    void serve(const std::string& devnode, UsbfsNode node);
    void forget(const std::string& devnode);

    UsbfsCounters counters() const { return {requests_.load(), emptyReaps_.load()}; }

    class Client;

private:
    static int onIoctl(_UMockdevIoctlBase* base, _UMockdevIoctlClient* client, void* self);
    static void onConnected(_UMockdevIoctlBase* base, _UMockdevIoctlClient* client, void* self);

    _UMockdevIoctlBase* base_;
    std::mutex mutex_;
    std::map<std::string, UsbfsNode> nodes_;
    std::atomic<uint64_t> requests_{0};
    std::atomic<uint64_t> emptyReaps_{0};
};

}  // namespace bench
