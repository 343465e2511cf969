#pragma once
// Operation time that passes only when an operation waits (or a test advances it): tests
// and fuzz targets run operations without real time.
#include <mutex>
#include <vector>

#include "dfu/operation_clock.h"

namespace dfu::testing {

class VirtualClock final : public OperationClock {
public:
    TimePoint now() override;
    // Returns at once, the time having passed; false when `stop` was requested.
    bool wait(Duration duration, std::stop_token stop) override;
    void advance(Duration duration);

    std::vector<Duration> waits() const;
    Duration elapsed() const;

private:
    mutable std::mutex mutex_;
    TimePoint start_{};
    TimePoint now_{};
    std::vector<Duration> waits_;
};

}  // namespace dfu::testing
