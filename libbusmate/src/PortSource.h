// Bytes from the open serial port, every wait bounded by the receive window.
#pragma once

#include "ByteSource.h"
#include "platform/ByteStream.h"

namespace NV_CAN {

class PortSource : public ByteSource {
public:
    explicit PortSource(platform::ByteStream& port) : port_(port) {}

    size_t receive(uint8_t* into, size_t capacity, const ReceiveWindow& window) override;

private:
    platform::ByteStream& port_;
};

// Before a port is open: nothing ever arrives, and each wait lasts its whole window.
class NoPortSource : public ByteSource {
public:
    size_t receive(uint8_t* into, size_t capacity, const ReceiveWindow& window) override;
};

}  // namespace NV_CAN
