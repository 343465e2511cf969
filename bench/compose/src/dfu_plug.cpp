#include <string>

#include "bench/dfu/dfu_knobs.h"
#include "bench/dfu/dfu_personality.h"
#include "bench/core/bench_root.hpp"
#include "bench/core/manikin_slot.hpp"
#include "bench/core/pty_port.hpp"

namespace bench {
namespace {

// The manikin's boot loader: off the bus until the manikin switches into it.
class DfuPlug : public Personality {
public:
    DfuPlug(ManikinSlot& slot, DfuKnobs knobs)
        : slot_(slot), bootLoader_(slot.root.usbBus().string(), slot.usbPortPath, std::move(knobs)) {}

    ~DfuPlug() override { bootLoader_.exit(); }

    // The serial port goes away and the boot loader appears; when the host makes it leave
    // DFU mode, the manikin comes back on its serial port (on the loop's thread).
    bool enter() {
        slot_.port.unplug();
        EventLoop& loop = slot_.loop;
        ManikinSlot& slot = slot_;
        return bootLoader_.enter([&loop, &slot](const std::string& version) {
            loop.post([&slot, version] {
                if (!slot.leaveDfu) {
                    return;
                }
                // The boot loader has read the version out of the image; the serial side
                // gets it in the form an image carries it.
                const std::string named = version.empty() ? std::string() : "VERSION=" + version;
                slot.leaveDfu(std::span(reinterpret_cast<const std::uint8_t*>(named.data()), named.size()));
            });
        });
    }

private:
    ManikinSlot& slot_;
    DfuPersonality bootLoader_;
};

}  // namespace

Result<std::unique_ptr<Personality>> makeDfuPersonality(ManikinSlot& slot) {
    std::string error;
    auto knobs = parseDfuKnobs(slot.entry.value("dfu", nlohmann::json()), error);
    if (!knobs) {
        return fail(error);
    }
    auto plug = std::make_unique<DfuPlug>(slot, std::move(*knobs));
    DfuPlug& boot = *plug;
    slot.enterDfu = [&boot] { boot.enter(); };
    if (slot.startInDfu && !boot.enter()) {
        return fail("the boot loader cannot appear on the USB bus");
    }
    return std::unique_ptr<Personality>(std::move(plug));
}

}  // namespace bench
