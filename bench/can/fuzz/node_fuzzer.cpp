#include <cstddef>
#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

#include "bench/can/can_proxy.hpp"
#include "bench/core/frame_splitter.hpp"
#include "bench/core/line_codec.hpp"

namespace {

class Discard : public bench::LineWriter {
public:
    void send(std::span<const std::uint8_t>) override {}
};

}  // namespace

// Arbitrary bytes on the line of a proxy with nodes in both modes, some with fault knobs:
// every request shape reaches the nodes; none may crash them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto nodes = *bench::parseNodeList(nlohmann::json::parse(R"([
        { "nodeId": 2, "extendedId": 16, "config": { "10": 1, "11": 70000 }, "versions": { "2": "1.0" } },
        { "nodeId": 3, "extendedId": 17, "mode": "boot", "window": 0 },
        { "nodeId": 2, "extendedId": 18, "mode": "boot", "window": 7,
          "faults": { "refuseDataAfter": 20, "flood": 1 } }])"));
    bench::EventLoop loop;
    Discard out;
    bench::CanProxy proxy(loop, out, nodes);
    bench::FrameSplitter splitter;
    splitter.feed(std::span(data, size), [&](std::span<const std::uint8_t> run) {
        if (auto message = bench::decodeLineFrame(run)) {
            proxy.onMessage(*message, out);
        }
    });
    // Raw proxy messages too, without needing a valid CRC.
    proxy.onMessage(std::span(data, size), out);
    return 0;
}
