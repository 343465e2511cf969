/*
 * Runs a simulated DFU device on its own thread: each packet from the socket goes to the boot
 * loader, and the loader's answer goes back the same way. After each pass the thread takes the
 * loader's event and either drops off the bus for a while and returns, or leaves for good and
 * hands the version found in flash to the caller's handler. Starting always stops the former run
 * first, and stopping wakes the thread and joins it before the socket is touched. The public
 * methods only forward to this inner device.
 */
#include "bench/dfu/dfu_personality.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "boot_loader.h"
#include "firmware_version.h"
#include "request_log.h"
#include "seqpacket_server.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// The boot loader, its socket and the thread that serves it. Everything the thread
// touches is guarded by one mutex, so tests may read the flash while it runs.
class DfuPersonality::Device {
public:
    Device(const std::string& socketPath, const std::string& portPath, const DfuKnobs& knobs)
        : knobs_(knobs),
          loader_(knobs),
          server_(socketPath),
          requests_(portPath),
          wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    ~Device() {
        stop();
        if (wake_ >= 0) ::close(wake_);
    }

    // False when there is no wake descriptor or the socket cannot be made; no thread runs then.
    // Flash contents carry over from the former run, while the write span starts anew.
    bool start(LeaveHandler onLeave) {
        // Also joins a thread that ended by itself: assigning to a `std::thread` that is still
        // joinable would terminate the process.
        stop();
        std::lock_guard lock(mutex_);
        loader_.reset();
        loader_.startWriteSpan();
        if (wake_ < 0 || !server_.plug()) return false;
        stopping_ = false;
        onBus_ = true;
        onLeave_ = std::move(onLeave);
        thread_ = std::thread([this] { serve(); });
        return true;
    }

    // Harmless when nothing runs. Must not be called from the leave handler, which runs on the
    // very thread joined here.
    void stop() {
        {
            // Released before the join, since the thread needs the mutex to see the flag.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        if (wake_ >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof(one));
        }
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(mutex_);
        server_.unplug();
        onBus_ = false;
        // Empties the wake counter, or the next run's waits would return at once. The descriptor
        // is non-blocking, so an empty counter doesn't hang here.
        uint64_t drained = 0;
        [[maybe_unused]] const ssize_t read = ::read(wake_, &drained, sizeof(drained));
    }

    bool onBus() const { return onBus_.load(); }

    uint64_t announcedPollMs() const {
        std::lock_guard lock(mutex_);
        return loader_.announcedPollMs();
    }

    std::optional<std::chrono::nanoseconds> writeSpan() const {
        std::lock_guard lock(mutex_);
        return loader_.writeSpan();
    }

    std::vector<uint8_t> read(uint32_t address, uint32_t length) const {
        std::lock_guard lock(mutex_);
        return loader_.internalFlash().read(address, length);
    }

private:
    // The log is written before the thread ends, so it is complete once `stop` has joined.
    void serve() {
        serveUntilLeft();
        requests_.flush();
    }

    void serveUntilLeft() {
        std::optional<Clock::time_point> replugAt;
        for (;;) {
            std::unique_lock lock(mutex_);
            if (stopping_) return;
            // The write span is not restarted here, so it runs on across an unplug.
            if (replugAt && Clock::now() >= *replugAt) {
                replugAt.reset();
                loader_.reset();
                onBus_ = server_.plug();
            }
            const int timeoutMs = replugAt ? waitUntil(*replugAt) : 200;
            lock.unlock();
            // The server is only touched from this thread while it runs.
            server_.serveOnce(timeoutMs, wake_, [this](const UsbSetup& setup, std::span<const uint8_t> data) {
                // Stamped before taking the mutex, so waiting for a reader doesn't shift the
                // logged arrival.
                const Clock::time_point arrived = Clock::now();
                std::lock_guard guard(mutex_);
                UsbAnswer answer = loader_.handle(setup, data);
                requests_.record(arrived, setup, answer);
                return answer;
            });
            lock.lock();
            const BusEvent event = loader_.takeEvent();
            if (event == BusEvent::unplugForAWhile) {
                server_.unplug();
                onBus_ = false;
                replugAt = Clock::now() + std::chrono::milliseconds(knobs_.faults.returnAfterMs);
            } else if (event == BusEvent::leaveDfuMode) {
                server_.unplug();
                onBus_ = false;
                const std::string version = versionOfImage();
                // The handler is called without the mutex, so it may read the flash or the write
                // span without deadlock.
                LeaveHandler handler = std::move(onLeave_);
                lock.unlock();
                if (handler) handler(version);
                return;
            }
        }
    }

    // Rounds up so the loop doesn't wake just early and spin: 1.3 ms left gives 2, a time already
    // past gives 0, 5 s gives 200.
    static int waitUntil(Clock::time_point when) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 200));
    }

    // Call with the mutex held. Sector sizes are summed and read as one run from the base address.
    std::string versionOfImage() const {
        const FlashRegion& flash = loader_.internalFlash();
        uint64_t total = 0;
        for (const FlashSector& sector : flash.sectors()) total += sector.size;
        const std::vector<uint8_t> bytes = flash.read(flash.base(), static_cast<uint32_t>(total));
        return findFirmwareVersion(bytes).value_or(knobs_.fallbackVersion);
    }

    const DfuKnobs knobs_;
    mutable std::mutex mutex_;
    BootLoader loader_;
    SeqpacketServer server_;
    RequestLog requests_;  // only touched from the serving thread
    int wake_;
    bool stopping_ = false;
    // Atomic because `onBus` reads it without the mutex.
    std::atomic<bool> onBus_{false};
    LeaveHandler onLeave_;
    std::thread thread_;
};

DfuPersonality::DfuPersonality(std::string usbFolder, std::string portPath, DfuKnobs knobs)
    : socketPath_(usbFolder + "/" + portPath + ".sock"),
      knobs_(std::move(knobs)),
      device_(std::make_unique<Device>(socketPath_, portPath, knobs_)) {}

// Defined here, where `Device` is complete, as its `unique_ptr` needs to delete it.
DfuPersonality::~DfuPersonality() = default;

bool DfuPersonality::enter(LeaveHandler onLeave) { return device_->start(std::move(onLeave)); }

void DfuPersonality::exit() { device_->stop(); }

bool DfuPersonality::onBus() const { return device_->onBus(); }

uint64_t DfuPersonality::announcedPollMs() const { return device_->announcedPollMs(); }

std::optional<std::chrono::nanoseconds> DfuPersonality::writeSpan() const { return device_->writeSpan(); }

std::vector<uint8_t> DfuPersonality::readInternalFlash(uint32_t address, uint32_t length) const {
    return device_->read(address, length);
}

}  // namespace bench
