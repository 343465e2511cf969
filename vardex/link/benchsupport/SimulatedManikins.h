#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/core/bench_root.hpp"
#include "bench/core/event_loop.hpp"
#include "bench/core/manikin_slot.hpp"
#include "bench/core/pty_port.hpp"
#include "bench/manikin/manikin_personality.hpp"
#include "platform/DeviceRoots.h"

namespace vardex::testing {

// Simulated manikins on pseudo-terminals behind a private sysfs tree, served by one event
// loop thread: the serial side of the bench, in process, for tests and measurements.
class SimulatedManikins {
public:
    // One scenario entry per manikin ("usb", "occupied", "manikin" as in a bench scenario).
    explicit SimulatedManikins(const std::vector<nlohmann::json>& entries);
    SimulatedManikins(std::initializer_list<nlohmann::json> entries)
        : SimulatedManikins(std::vector<nlohmann::json>(entries)) {}
    ~SimulatedManikins();
    SimulatedManikins(const SimulatedManikins&) = delete;
    SimulatedManikins& operator=(const SimulatedManikins&) = delete;

    platform::DeviceRoots roots() const;
    std::string portPath(std::size_t index) const;
    bench::ManikinPersonality& manikin(std::size_t index) { return *manikins_.at(index).personality; }
    bench::PtyPort& port(std::size_t index) { return *manikins_.at(index).port; }
    bench::ManikinSlot& slot(std::size_t index) { return *manikins_.at(index).slot; }
    bench::EventLoop& loop() { return loop_; }
    // CAN proxy messages the manikins passed on.
    std::vector<std::vector<std::uint8_t>> forwardedToCanProxy() const;
    // Times the upgrade hook ran, per manikin.
    int upgradeHookCalls(std::size_t index) const;

private:
    class RecordingProxy : public bench::LineHandler {
    public:
        void onMessage(std::span<const std::uint8_t> message, bench::LineWriter&) override;
        std::vector<std::vector<std::uint8_t>> messages() const;

    private:
        mutable std::mutex mutex_;
        std::vector<std::vector<std::uint8_t>> messages_;
    };

    struct Manikin {
        nlohmann::json entry;
        std::unique_ptr<bench::PtyPort> port;
        std::unique_ptr<bench::ManikinSlot> slot;
        std::unique_ptr<bench::ManikinPersonality> personality;
        std::shared_ptr<std::atomic<int>> upgradeCalls = std::make_shared<std::atomic<int>>(0);
    };

    std::unique_ptr<bench::BenchRoot> root_;
    bench::EventLoop loop_;
    RecordingProxy proxy_;
    std::vector<Manikin> manikins_;
    std::thread runner_;
};

}  // namespace vardex::testing
