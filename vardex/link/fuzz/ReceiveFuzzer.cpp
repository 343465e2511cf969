// Arbitrary bytes on the line: through the receive state machine into the engine, straight
// into the engine's dispatch, and as everything a manikin port returns to the controller.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "BLS2010Manikin.h"
#include "bls2010/Engine.h"
#include "bls2010/FrameReceiver.h"
#include "fuzz/ScriptedPort.h"

namespace {

class DiscardingController : public bls_2010::ICommController {
public:
    void writeBytes(std::span<const std::uint8_t>) override {}
    void onValue(int, std::uint32_t) override {}
    int onReply(const bls_2010::RMessage& reply) override { return reply.byteAt(1).value_or(0) & 1; }
    void onCommand(const bls_2010::CMessage&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    DiscardingController controller;
    bls_2010::Engine engine(controller);
    engine.dispatch(input);
    bls_2010::FrameReceiver receiver([&engine](std::span<const std::uint8_t> message) { engine.dispatch(message); });
    receiver.feed(input);

    vardex::fuzz::ScriptedPort port(input);
    vardex::BLS2010Manikin manikin(port);
    manikin.readDeviceInfo();
    return 0;
}
