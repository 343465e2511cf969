#pragma once
// The main-board steps of a parallel pass, each on a thread of its own. Their outcomes are
// taken on the pass's own thread, the only one that touches the report.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "UpgradeOrchestration.h"

namespace vardex {

class MainBoardWorkers {
public:
    using Step = std::function<MainBoardOutcome()>;
    struct Ended {
        std::size_t index;
        MainBoardOutcome outcome;
    };

    MainBoardWorkers() = default;
    MainBoardWorkers(const MainBoardWorkers&) = delete;
    MainBoardWorkers& operator=(const MainBoardWorkers&) = delete;
    // Waits for every step; each has bounded waits of its own.
    ~MainBoardWorkers();

    using Told = std::function<void(const MainBoardOutcome&)>;

    // Starts the step of the manikin at `index`; where no thread can be made, it runs here.
    // `told` is called on the step's thread once its outcome is there for `takeEnded`.
    void start(std::size_t index, Step step, Told told = {});
    // The steps that ended since the last call; when none has, waits up to `wait` for one.
    std::vector<Ended> takeEnded(std::chrono::milliseconds wait);
    std::size_t running() const;

private:
    void finished(std::size_t index, const MainBoardOutcome& outcome, const Told& told);

    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<Ended> done_;
    std::size_t running_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace vardex
