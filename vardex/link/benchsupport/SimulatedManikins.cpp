/*
 * Builds a set of simulated manikins from scenario entries and serves them from a background event
 * loop. The constructor creates the private root, then a port, slot and personality for each
 * entry, and starts the loop thread last. From then on that thread and the test share the recorded
 * proxy messages and the upgrade counters, which is why the former are locked and the latter
 * atomic.
 */
#include "SimulatedManikins.h"

#include <future>
#include <stdexcept>

#include "bench/core/usb_identity.hpp"
#include "bench/manikin/manikin_knobs.hpp"

namespace vardex::testing {
namespace {

template <class T>
T orThrow(bench::Result<T> result) {
    if (!result) {
        throw std::runtime_error(result.error().message);
    }
    return std::move(*result);
}

}  // namespace

SimulatedManikins::SimulatedManikins(const std::vector<nlohmann::json>& entries) {
    root_ = std::make_unique<bench::BenchRoot>(orThrow(bench::BenchRoot::create(std::nullopt)));
    // Sized once up front: growing the vector later would move the entries that the slots are
    // being set up with.
    manikins_.resize(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        Manikin& manikin = manikins_[k];
        manikin.entry = entries[k];
        bench::PtyPortSettings settings;
        if (manikin.entry.contains("usb")) {
            settings.identity = orThrow(bench::parseUsbIdentity(manikin.entry.at("usb")));
        }
        settings.index = static_cast<int>(k);
        settings.occupied = manikin.entry.value("occupied", false);
        manikin.port = orThrow(bench::PtyPort::create(loop_, *root_, settings));
        manikin.slot = std::unique_ptr<bench::ManikinSlot>(
            new bench::ManikinSlot{loop_, *root_, *manikin.port, proxy_, manikin.entry, static_cast<int>(k),
                                   "1-" + std::to_string(k + 1), false, nullptr, nullptr});
        // The hook holds its own share of the counter, so the count stays valid for as long as the
        // hook exists.
        manikin.slot->enterDfu = [calls = manikin.upgradeCalls] { ++*calls; };
        const nlohmann::json knobs = manikin.entry.value("manikin", nlohmann::json());
        manikin.personality = std::make_unique<bench::ManikinPersonality>(
            *manikin.slot, orThrow(bench::parseManikinKnobs(knobs, static_cast<int>(k))));
    }
    // Waiting for a posted task means the loop is already serving when the constructor returns. It
    // also keeps `running` alive while the task refers to it.
    std::promise<void> running;
    loop_.post([&running] { running.set_value(); });
    runner_ = std::thread([this] { loop_.run(); });
    running.get_future().wait();
}

SimulatedManikins::~SimulatedManikins() {
    // The loop thread must have ended before anything it serves is destroyed. After that the
    // personality goes before the port, which it reaches through its slot.
    loop_.stop();
    runner_.join();
    for (Manikin& manikin : manikins_) {
        manikin.personality.reset();
        manikin.port.reset();
    }
}

platform::DeviceRoots SimulatedManikins::roots() const { return {root_->sysfs().string(), root_->devDir().string()}; }

std::string SimulatedManikins::portPath(std::size_t index) const {
    // The number corresponds to settings.index in the constructor, so the first entry is ttyACM0.
    return (root_->devDir() / ("ttyACM" + std::to_string(index))).string();
}

std::vector<std::vector<std::uint8_t>> SimulatedManikins::forwardedToCanProxy() const { return proxy_.messages(); }

int SimulatedManikins::upgradeHookCalls(std::size_t index) const { return *manikins_.at(index).upgradeCalls; }

void SimulatedManikins::RecordingProxy::onMessage(std::span<const std::uint8_t> message, bench::LineWriter&) {
    std::lock_guard lock(mutex_);
    // The span does not own its bytes, so they are copied to outlast the call.
    messages_.emplace_back(message.begin(), message.end());
}

std::vector<std::vector<std::uint8_t>> SimulatedManikins::RecordingProxy::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

}  // namespace vardex::testing
