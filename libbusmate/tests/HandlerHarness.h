// One handler run against a scripted bus, with its callbacks recorded.
#pragma once

#include <atomic>
#include <memory>

#include "CallLog.h"
#include "Handlers.h"
#include "ScriptedBus.h"

namespace busmate_test {

struct HandlerHarness {
    explicit HandlerHarness(ScriptedBus::Responder responder = {},
                            std::chrono::nanoseconds silence = std::chrono::milliseconds(20)) {
        auto scripted = std::make_unique<ScriptedBus>(std::move(responder), silence);
        // The pointer is taken before ownership moves to bus, and is valid only while bus keeps
        // that transport.
        node = scripted.get();
        bus.attach(std::move(scripted));
    }

    NV_CAN::TaskStructure task(NV_CAN::TaskID id, uint8_t taskNode, can_frame* request) {
        return NV_CAN::TaskStructure(nullptr, taskNode, id, log.callback(), request);
    }

    std::atomic<bool> abort{false};
    NV_CAN::BusLink bus;
    ScriptedBus* node = nullptr;
    CallLog log;
    // Declared after bus and abort because it is built from them. A test may set abort after
    // construction and the handler still sees it through context.
    NV_CAN::HandlerContext context{bus, abort};
};

}  // namespace busmate_test
