#include <chrono>
#include <string>

#include "application_usb_device.hpp"
#include "bench/core/bench_root.hpp"
#include "bench/core/manikin_slot.hpp"
#include "bench/core/pty_port.hpp"
#include "bench/core/usb_identity.hpp"
#include "bench/dfu/dfu_knobs.h"
#include "bench/dfu/dfu_personality.h"

namespace bench {
namespace {

// How long a board takes from leaving its boot loader until its application is on the
// bus again, as a USB host enumerates it. A host that watches the port for the device to
// go and come back sees it gone in between, however quickly the bench answers.
constexpr std::chrono::milliseconds kReenumerationTime{100};

// The manikin's boot loader: off the bus until the manikin switches into it. Leaving it,
// the board re-enumerates on the same USB port as its application's device.
class DfuPlug : public Personality {
public:
    DfuPlug(ManikinSlot& slot, DfuKnobs knobs, UsbIdentity identity)
        : slot_(slot),
          bootLoader_(slot.root.usbBus().string(), slot.usbPortPath, std::move(knobs)),
          application_(slot.loop, slot.root.usbBus().string(), slot.usbPortPath, std::move(identity)) {}

    ~DfuPlug() override { bootLoader_.exit(); }

    // The serial port and the application's USB device go away and the boot loader
    // appears; when the host makes it leave DFU mode, the manikin comes back on its serial
    // port and its application's device on the bus (on the loop's thread).
    bool enter() {
        slot_.port.unplug();
        application_.unplug();
        reenumeration_.cancel();
        EventLoop& loop = slot_.loop;
        return bootLoader_.enter([this, &loop](const std::string& version) {
            loop.post([this, &loop, version] {
                reenumeration_ = loop.after(kReenumerationTime, [this, version] { backInApplication(version); });
            });
        });
    }

private:
    void backInApplication(const std::string& version) {
        if (!slot_.leaveDfu) {
            return;
        }
        // The boot loader has read the version out of the image; the serial side gets it
        // in the form an image carries it.
        const std::string named = version.empty() ? std::string() : "VERSION=" + version;
        slot_.leaveDfu(std::span(reinterpret_cast<const std::uint8_t*>(named.data()), named.size()));
        // Queued behind the serial side's own return, so that a host that sees the device
        // come back finds the serial port there too.
        slot_.loop.post([this] { (void)application_.plug(); });
    }

    ManikinSlot& slot_;
    DfuPersonality bootLoader_;
    ApplicationUsbDevice application_;
    EventLoop::Timer reenumeration_;
};

}  // namespace

Result<std::unique_ptr<Personality>> makeDfuPersonality(ManikinSlot& slot) {
    std::string error;
    auto knobs = parseDfuKnobs(slot.entry.value("dfu", nlohmann::json()), error);
    if (!knobs) {
        return fail(error);
    }
    auto identity = parseUsbIdentity(slot.entry.value("usb", nlohmann::json::object()));
    if (!identity) {
        return identity.error();
    }
    auto plug = std::make_unique<DfuPlug>(slot, std::move(*knobs), std::move(*identity));
    DfuPlug& boot = *plug;
    slot.enterDfu = [&boot] { boot.enter(); };
    if (slot.startInDfu && !boot.enter()) {
        return fail("the boot loader cannot appear on the USB bus");
    }
    return std::unique_ptr<Personality>(std::move(plug));
}

}  // namespace bench
