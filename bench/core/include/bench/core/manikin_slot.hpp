#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/core/event_loop.hpp"
#include "bench/core/line_handler.hpp"
#include "bench/core/result.hpp"

namespace bench {

class BenchRoot;
class PtyPort;

// Everything a personality of simulated manikin k needs to plug itself in. The bench
// composes one slot per scenario entry; personalities keep references, never ownership.
struct ManikinSlot {
    EventLoop& loop;
    const BenchRoot& root;
    PtyPort& port;                // the serial port (ttyACMk)
    LineHandler& canProxy;        // takes CAN proxy messages (kind 0x82) of this manikin
    const nlohmann::json& entry;  // the scenario entry of this manikin
    int index;                    // k
    std::string usbPortPath;      // "1-(k+1)": the port path on the virtual USB bus
    bool startInDfu;              // "startIn": "dfu"

    // Switching between the serial and the DFU personality: each side sets the hook it
    // serves, the other side calls it. Both run on the loop's thread. enterDfu takes the
    // serial port away and puts the boot loader on the USB bus; leaveDfu receives what the
    // boot loader was given (at least the text "VERSION=" and the version it names) and by
    // default plugs the serial port back in.
    std::function<void()> enterDfu;                                     // set by the DFU side
    std::function<void(std::span<const std::uint8_t> image)> leaveDfu;  // set by the serial side
};

// A plugged-in personality; the bench keeps it for the life of the manikin.
class Personality {
public:
    virtual ~Personality() = default;
};

// Implemented when the manikin and DFU personalities are part of the build; a personality
// with nothing to do for an entry may return a null pointer.
Result<std::unique_ptr<Personality>> makeManikinPersonality(ManikinSlot& slot);
Result<std::unique_ptr<Personality>> makeDfuPersonality(ManikinSlot& slot);

}  // namespace bench
