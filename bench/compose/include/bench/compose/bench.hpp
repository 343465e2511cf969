#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "bench/can/can_node.hpp"
#include "bench/can/node_state.hpp"
#include "bench/core/bench_root.hpp"
#include "bench/core/pty_port.hpp"
#include "bench/core/result.hpp"

namespace bench {

struct BenchOptions {
    // The USB bus is also served over TCP on 127.0.0.1 (at a port the system picks), and
    // VARDEX_USB_BUS names it as tcp:127.0.0.1:PORT: for programs without Unix-domain sockets.
    bool usbOverTcp = false;
    // Over TCP each device goes by the location text a Windows PC gives a device on its hub
    // port (bench port 1-N is Port_#000N.Hub_#0001) instead of its port path: for a Windows
    // program, which knows nothing of port paths.
    bool windowsDeviceNames = false;
};

// A whole virtual bench in this process: the simulated manikins of a scenario, their CAN
// nodes and boot loaders, served by one thread of their own. Everything it created goes
// away with it.
class Bench {
public:
    // Brings every manikin of the scenario up below the root folder (a fresh temporary
    // folder when none is given).
    static Result<std::unique_ptr<Bench>> start(const nlohmann::json& scenario,
                                                const std::optional<std::filesystem::path>& rootFolder = std::nullopt,
                                                const BenchOptions& options = {});
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;
    ~Bench();

    // Takes everything down; the destructor does the same.
    void stop();

    const BenchRoot& root() const;
    // VARDEX_SYSFS, VARDEX_DEVDIR and VARDEX_USB_BUS with their values (the bus over TCP
    // when the bench serves it so).
    std::vector<std::pair<std::string, std::string>> environment() const;

    std::size_t manikinCount() const;
    // Empty for a manikin the scenario does not have.
    std::filesystem::path portPath(std::size_t manikin) const;

    std::size_t nodeCount(std::size_t manikin) const;
    // A snapshot of one node; nothing when there is no such node.
    std::optional<NodeState> node(std::size_t manikin, std::size_t index) const;
    // Runs the change on the bench's thread, for example to turn a fault knob; false when
    // there is no such node.
    bool withNode(std::size_t manikin, std::size_t index, const std::function<void(CanNode&)>& change);

    // Runs the task on the bench's thread and waits for it; ports are touched only there.
    void onLoop(const std::function<void()>& task);
    PtyPort* port(std::size_t manikin);

    struct Parts;

private:
    explicit Bench(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

}  // namespace bench
