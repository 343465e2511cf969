#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/core/bench_root.hpp"
#include "bench/core/event_loop.hpp"
#include "bench/core/line_handler.hpp"
#include "bench/core/pty_port.hpp"
#include "bench/core/result.hpp"

namespace bench {

// Everything a personality of simulated manikin k needs to plug itself in. The bench
// keeps one slot per scenario entry; personalities hold references, never ownership.
// Everything here is touched on the loop's thread only.
struct ManikinSlot {
    EventLoop& loop;
    const BenchRoot& root;
    PtyPort& port;                // the serial port ttyACMk
    LineHandler& canProxy;        // takes the CAN proxy messages (kind 0x82) of this manikin
    const nlohmann::json& entry;  // the manikin's scenario entry
    int index;                    // k
    std::string usbPortPath;      // "1-(k+1)", the port path on the virtual USB bus
    bool startInDfu;              // "startIn": "dfu"

    // The switch between the serial and the DFU personality. The DFU side sets enterDfu;
    // the serial side calls it and may replace leaveDfu, which by default plugs the
    // serial port back in. leaveDfu receives the version of the image the boot loader was
    // given (empty when it names none).
    std::function<void()> enterDfu;
    std::function<void(const std::string& version)> leaveDfu;
};

// A plugged-in personality; the bench keeps it for the life of the manikin.
class Personality {
public:
    virtual ~Personality() = default;
};

// The plugs; each exists only when its library is part of the build. A plug that has
// nothing to do for an entry returns a null personality.
Result<std::unique_ptr<Personality>> plugManikin(ManikinSlot& slot);  // src/manikin_plug.cpp
Result<std::unique_ptr<Personality>> plugDfu(ManikinSlot& slot);      // src/dfu_plug.cpp

}  // namespace bench
