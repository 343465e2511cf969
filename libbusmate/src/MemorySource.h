// Bytes from memory: everything is there at once, and once it is used up nothing more
// comes, at once, whatever the window. Lets fuzz targets and tests drive the receive path
// without waiting on real time.
#pragma once

#include <algorithm>
#include <vector>

#include "ByteSource.h"

namespace NV_CAN {

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::vector<uint8_t> bytes, size_t chunk = 256)
        : bytes_(std::move(bytes)), chunk_(chunk == 0 ? 1 : chunk) {}

    size_t receive(uint8_t* into, size_t capacity, const ReceiveWindow&) override {
        const size_t count = std::min({capacity, chunk_, bytes_.size() - next_});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(next_), count, into);
        next_ += count;
        return count;
    }

    bool exhausted() const { return next_ == bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
    size_t chunk_;
    size_t next_ = 0;
};

}  // namespace NV_CAN
