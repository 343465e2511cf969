/*
 * Builds a whole bench from a scenario, runs it on one event loop thread and takes it down again.
 * Bench::start parses the scenario, creates the root folder, brings up each manikin (serial port,
 * CAN proxy, slot, personalities) and starts the thread last, so the setup never races with the
 * loop. Afterwards the node accessors and onLoop hand their work to that thread and wait for it.
 * Lookups go through the manikin list, which is empty once the bench has stopped, so they then
 * report nothing instead of reaching a destroyed object.
 */
#include "bench/compose/bench.hpp"

#include <cstdint>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "bench/can/can_proxy.hpp"
#include "bench/core/event_loop.hpp"
#include "bench/core/manikin_slot.hpp"
#include "manikin_scenario.hpp"
#include "tcp_usb_gateway.hpp"

namespace bench {

// One simulated manikin; members go in reverse order of declaration, personalities first.
struct SimulatedManikin {
    nlohmann::json entry;
    std::unique_ptr<PtyPort> port;
    std::unique_ptr<CanProxy> canProxy;
    // DfuPlug keeps a reference to the slot, so the slot needs a fixed heap address and has to
    // outlive both personalities.
    std::unique_ptr<ManikinSlot> slot;
    std::unique_ptr<Personality> dfu;
    std::unique_ptr<Personality> manikin;
};

// Shared by the caller's threads and the loop's thread. The loop is declared before the manikins
// and the gateway because they are built on it and must not outlive it.
struct Bench::Parts {
    explicit Parts(BenchRoot benchRoot) : root(std::move(benchRoot)) {}
    ~Parts() { shutDown(); }

    // Runs for stop and again from the destructor, and also when start fails before there is a
    // thread, hence the joinable check. The join comes before any destruction, so no loop task can
    // still be using a manikin or the gateway; the root goes last because the ports were created
    // in it.
    void shutDown() {
        loop.stop();
        if (thread.joinable()) {
            thread.join();
        }
        gateway.reset();
        manikins.clear();
        root.removeAll();
    }

    // Null when k is out of range, which covers every k after shutDown.
    SimulatedManikin* at(std::size_t k) { return k < manikins.size() ? manikins[k].get() : nullptr; }

    CanBus* bus(std::size_t k) { return k < manikins.size() ? &manikins[k]->canProxy->bus() : nullptr; }

    BenchRoot root;
    EventLoop loop;
    std::vector<std::unique_ptr<SimulatedManikin>> manikins;
    std::unique_ptr<TcpUsbGateway> gateway;
    std::optional<std::uint16_t> usbTcpPort;  // stays known after the bench stops
    std::thread thread;
};

namespace {

// The DFU personality comes first because making it sets the slot's enterDfu, which is then in
// place when the manikin personality is made.
Status plugPersonalities(SimulatedManikin& manikin) {
#ifdef VARDEX_BENCH_HAS_DFU
    auto dfu = makeDfuPersonality(*manikin.slot);
    if (!dfu) {
        return dfu.error();
    }
    manikin.dfu = std::move(*dfu);
#endif
#ifdef VARDEX_BENCH_HAS_MANIKIN
    if (manikin.entry.contains("manikin")) {
        auto personality = makeManikinPersonality(*manikin.slot);
        if (!personality) {
            return personality.error();
        }
        manikin.manikin = std::move(*personality);
    }
#endif
    (void)manikin;
    return success();
}

Result<std::unique_ptr<SimulatedManikin>> bringUp(EventLoop& loop, const BenchRoot& root,
                                                  const ManikinScenario& scenario, int index) {
    auto manikin = std::make_unique<SimulatedManikin>();
    manikin->entry = scenario.entry;
    PtyPortSettings settings{scenario.usb, index, scenario.occupied, !scenario.startInDfu};
    auto port = PtyPort::create(loop, root, settings);
    if (!port) {
        return port.error();
    }
    manikin->port = std::move(*port);
    // A line without a manikin personality is a bare CAN proxy.
    manikin->canProxy = std::make_unique<CanProxy>(loop, manikin->port->writer(), scenario.nodes);
    manikin->port->setHandler(manikin->canProxy.get());
    // USB port paths count from one: index 0 becomes "1-1", index 1 becomes "1-2".
    manikin->slot.reset(new ManikinSlot{loop,
                                        root,
                                        *manikin->port,
                                        *manikin->canProxy,
                                        manikin->entry,
                                        index,
                                        "1-" + std::to_string(index + 1),
                                        scenario.startInDfu,
                                        {},
                                        {}});
    PtyPort& serial = *manikin->port;
    // Must be set before the board can leave its boot loader, since DfuPlug gives up the return to
    // the application when this is empty. This version ignores the version bytes and only plugs
    // the serial port back in.
    manikin->slot->leaveDfu = [&serial](std::span<const std::uint8_t>) { serial.plug(); };
    if (auto plugged = plugPersonalities(*manikin); !plugged) {
        return plugged.error();
    }
    return manikin;
}

}  // namespace

Result<std::unique_ptr<Bench>> Bench::start(const nlohmann::json& scenario,
                                            const std::optional<std::filesystem::path>& rootFolder,
                                            const BenchOptions& options) {
    auto manikins = parseScenario(scenario);
    if (!manikins) {
        return manikins.error();
    }
    auto root = BenchRoot::create(rootFolder);
    if (!root) {
        return root.error();
    }
    // From here on an early return destroys the parts, which removes whatever had been brought up
    // so far.
    auto parts = std::make_unique<Parts>(std::move(*root));
    for (std::size_t k = 0; k < manikins->size(); ++k) {
        auto manikin = bringUp(parts->loop, parts->root, (*manikins)[k], static_cast<int>(k));
        if (!manikin) {
            return fail("manikins[" + std::to_string(k) + "]: " + manikin.error().message);
        }
        parts->manikins.push_back(std::move(*manikin));
    }
    if (options.usbOverTcp) {
        auto gateway = TcpUsbGateway::open(parts->loop, parts->root.usbBus(), options.windowsDeviceNames);
        if (!gateway) {
            return gateway.error();
        }
        parts->usbTcpPort = (*gateway)->port();
        parts->gateway = std::move(*gateway);
    }
    // The thread refers to the Parts object itself, which stays at its heap address when the
    // pointer moves into the Bench.
    Parts& running = *parts;
    parts->thread = std::thread([&running] { running.loop.run(); });
    return std::unique_ptr<Bench>(new Bench(std::move(parts)));
}

Bench::Bench(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

Bench::~Bench() = default;

void Bench::stop() { parts_->shutDown(); }

const BenchRoot& Bench::root() const { return parts_->root; }

std::vector<std::pair<std::string, std::string>> Bench::environment() const {
    std::vector<std::pair<std::string, std::string>> environment = parts_->root.environment();
    if (parts_->usbTcpPort) {
        for (auto& [name, value] : environment) {
            if (name == "VARDEX_USB_BUS") {
                value = "tcp:127.0.0.1:" + std::to_string(*parts_->usbTcpPort);
            }
        }
    }
    return environment;
}

std::size_t Bench::manikinCount() const { return parts_->manikins.size(); }

std::filesystem::path Bench::portPath(std::size_t manikin) const {
    SimulatedManikin* found = parts_->at(manikin);
    return found != nullptr ? found->port->path() : std::filesystem::path();
}

std::size_t Bench::nodeCount(std::size_t manikin) const {
    CanBus* bus = parts_->bus(manikin);
    return bus != nullptr ? bus->size() : 0;
}

std::optional<NodeState> Bench::node(std::size_t manikin, std::size_t index) const {
    CanBus* bus = parts_->bus(manikin);
    if (bus == nullptr || index >= bus->size()) {
        return std::nullopt;
    }
    NodeState state;
    // The call waits for the loop's thread, so capturing locals by reference is fine and the copy
    // is not torn by a frame being handled.
    parts_->loop.call([&] { state = bus->node(index).state(); });
    return state;
}

bool Bench::withNode(std::size_t manikin, std::size_t index, const std::function<void(CanNode&)>& change) {
    CanBus* bus = parts_->bus(manikin);
    if (bus == nullptr || index >= bus->size()) {
        return false;
    }
    parts_->loop.call([&] { change(bus->node(index)); });
    return true;
}

void Bench::onLoop(const std::function<void()>& task) { parts_->loop.call(task); }

// The bench keeps ownership, so the pointer is dead after stop.
PtyPort* Bench::port(std::size_t manikin) {
    SimulatedManikin* found = parts_->at(manikin);
    return found != nullptr ? found->port.get() : nullptr;
}

}  // namespace bench
