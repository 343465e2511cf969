#include <condition_variable>
#include <mutex>

#include "dfu/operation_clock.h"

namespace dfu {
namespace {

class SteadyOperationClock final : public OperationClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }

    bool wait(Duration duration, std::stop_token stop) override {
        // Each wait has its own condition: a stop request wakes exactly the operation it ends.
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, duration, [] { return false; });
        return !stop.stop_requested();
    }
};

}  // namespace

std::shared_ptr<OperationClock> steadyOperationClock() { return std::make_shared<SteadyOperationClock>(); }

}  // namespace dfu
