#include "SerialProxy.h"

#include <cerrno>

#include "Clock.h"
#include "Cobs.h"
#include "PortSource.h"
#include "ProxyPortSettings.h"
#include "SerialMessage.h"
#include "platform/ThreadTuning.h"

namespace {

constexpr int64_t FRAME_PACE_NS = 1'000'000;
constexpr int WRITE_WINDOW_MS = 1000;  // a line that takes no message within this is stuck

}  // namespace

SerialProxy::SerialProxy(int port) : SerialProxy(portNameOf(port)) {}

SerialProxy::SerialProxy(const std::string& devicePath) : SerialProxy(devicePath, NV_CAN::serialPortLockNames()) {}

SerialProxy::SerialProxy(const std::string& devicePath, const NV_CAN::LockNames& lock,
                         const NV_CAN::LockTimings& timings, NV_CAN::CrossProcessLock::Say say)
    : portName_(devicePath), portLock_(lock, timings, std::move(say)) {
    // A port another program keeps past the lock's bound stays closed: every read and write
    // then fails, as for a port that cannot be opened.
    if (portLock_.acquire()) {
        openPort();
    }
}

SerialProxy::~SerialProxy() {
    // The last frame keeps the line for its slot, so the next holder of the port starts
    // no closer to it than frames of one proxy do.
    if (framePaced_) {
        NV_CAN::sleepUntil(nextFrameAt_);
    }
    port_.reset();
    portLock_.release();
}

std::string SerialProxy::portNameOf(int port) { return platform::comPortPath(port); }

void SerialProxy::openPort() {
    // Non-blocking so that a line that stops taking bytes cannot hold a write forever;
    // every wait is a poll bounded by its window.
    platform::SerialPort::OpenResult opened = platform::SerialPort::open(portName_);
    if (!opened.port) {
        NV_CAN::reportPortProblem(portName_, opened.error, opened.systemError, opened.reason);
        return;
    }
    port_ = std::move(opened.port);
    receiver_ = NV_CAN::SerialReceiver(std::make_unique<NV_CAN::PortSource>(*port_));
    NV_CAN::configureProxyLine(*port_);
}

bool SerialProxy::writeAll(const std::vector<uint8_t>& bytes) {
    const auto deadline = platform::Clock::now() + std::chrono::milliseconds(WRITE_WINDOW_MS);
    if (!port_->write(bytes, deadline)) {
        errno = EIO;
        return false;
    }
    return true;
}

ssize_t SerialProxy::write(const can_frame& frame) {
    if (!port_) {
        errno = EBADF;
        return -1;
    }
    const std::vector<uint8_t> wire = NV_CAN::buildWireMessage(frame);
    if (wire.empty()) {
        errno = EINVAL;
        return -1;
    }
    awaitFrameSlot();
    const bool written = writeAll(wire);
    return written ? static_cast<ssize_t>(wire.size()) : -1;
}

// Consecutive frames begin at least FRAME_PACE_NS apart. The wait comes before a frame,
// up to an absolute deadline, so that what the caller does between two frames (reading
// an acknowledgement, building the next frame) overlaps the pause instead of adding to
// it; a frame that starts late moves the next deadline with it, never closer.
void SerialProxy::awaitFrameSlot() {
    // The kernel may wake a sleeper up to its timer slack (50 us by default) late; at one
    // frame a millisecond that alone costs 5 % of the line. Asked once per writing thread.
    static thread_local const bool tightTimers = platform::tightenTimers(1);
    (void)tightTimers;
    if (framePaced_) {
        NV_CAN::sleepUntil(nextFrameAt_);
    }
    nextFrameAt_ = NV_CAN::addNanoseconds(NV_CAN::monotonicNow(), FRAME_PACE_NS);
    framePaced_ = true;
}

ssize_t SerialProxy::read(can_frame& frame) { return read(frame, NV_CAN::REPLY_WINDOW); }

ssize_t SerialProxy::read(can_frame& frame, std::chrono::nanoseconds window) {
    if (!port_) {
        // Nothing can arrive on a port that never opened; a short pause keeps callers'
        // wait loops from spinning.
        NV_CAN::sleepMicroseconds(1000);
        return 0;
    }
    return receiver_.readFrame(frame, window);
}

NV_CAN::ReceiveStatus SerialProxy::receiveCobsMessage(std::vector<uint8_t>& out, uint16_t timeout) {
    return receiver_.receiveCobsMessage(out, std::chrono::milliseconds(timeout));
}

bool SerialProxy::cobsEncode(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    return NV_CAN::cobs::encode(in, out);
}

bool SerialProxy::cobsDecode(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    return NV_CAN::cobs::decode(in, out);
}
