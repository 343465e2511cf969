// Bytes from a descriptor (the serial port, or a pipe in tests), every wait a poll bounded
// by the receive window.
#pragma once

#include "ByteSource.h"

namespace NV_CAN {

class DescriptorSource : public ByteSource {
public:
    explicit DescriptorSource(int descriptor) : descriptor_(descriptor) {}

    size_t receive(uint8_t* into, size_t capacity, const ReceiveWindow& window) override;

private:
    int descriptor_;
};

}  // namespace NV_CAN
