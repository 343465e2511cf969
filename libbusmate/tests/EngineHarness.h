// A Busmate over a scripted bus, with a task queue and bus lock of its own.
#pragma once

#include <memory>

#include "BusmateImpl.h"
#include "CallLog.h"
#include "PseudoTerminal.h"
#include "ScopedLockName.h"
#include "ScriptedBus.h"

namespace busmate_test {

struct EngineHarness {
    explicit EngineHarness(ScriptedBus::Responder responder = {},
                           std::chrono::nanoseconds silence = std::chrono::milliseconds(20)) {
        auto impl = std::make_unique<NV_CAN::Busmate::Impl>(queue, busLock.names());
        auto scripted = std::make_unique<ScriptedBus>(std::move(responder), silence);
        node = scripted.get();
        impl->bus.attach(std::move(scripted));
        busmate = std::make_unique<NV_CAN::Busmate>(std::move(impl));
    }

    ScopedLockName busLock{"bus"};
    NV_CAN::TaskQueue queue;
    ScriptedBus* node = nullptr;
    CallLog log;
    std::unique_ptr<NV_CAN::Busmate> busmate;
};

}  // namespace busmate_test
