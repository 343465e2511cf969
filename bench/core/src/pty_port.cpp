/*
 * Serves framed messages on a pseudo-terminal that client programs open like a serial device.
 * Bytes from the master pass through the splitter and the frame decoder to the handler, whose
 * replies are encoded, queued in output_ and written back as the master accepts them. An inotify
 * watch on the slave path counts opens and closes, so that unread replies and half-received frames
 * are dropped when the client changes. terminal_ is set only while the port is plugged, and the
 * read path tests it again after steps that can run other code.
 */
#include "bench/core/pty_port.hpp"

#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "bench/core/bench_root.hpp"
#include "bench/core/line_codec.hpp"

namespace bench {
namespace {

// A client that stops reading must not make the bench hoard its replies.
constexpr std::size_t kMaxPendingOutput = 64 * 1024;

}  // namespace

Result<std::unique_ptr<PtyPort>> PtyPort::create(EventLoop& loop, const BenchRoot& root,
                                                 const PtyPortSettings& settings) {
    // The tty number starts at 0 and the USB number at 1, so index 0 becomes ttyACM0 on device
    // 1-1.
    auto sysfs = SysfsSerialEntry::create(root, settings.identity, settings.index + 1, settings.index);
    if (!sysfs) {
        return sysfs.error();
    }
    std::unique_ptr<PtyPort> port(new PtyPort(loop, std::move(*sysfs), settings.occupied));
    if (settings.plugged) {
        if (auto plugged = port->plug(); !plugged) {
            return plugged.error();
        }
    }
    return port;
}

PtyPort::PtyPort(EventLoop& loop, SysfsSerialEntry sysfs, bool occupied)
    : loop_(loop), sysfs_(std::move(sysfs)), occupied_(occupied) {}

PtyPort::~PtyPort() { unplug(); }

// Does nothing when already plugged. The open watch and the lock are in place before showTty
// publishes the device link, so a client cannot come through the link uncounted or find an
// occupied port unlocked. If a step fails, unplug takes back whatever was set up.
Status PtyPort::plug() {
    if (terminal_) {
        return success();
    }
    auto terminal = PseudoTerminal::open();
    if (!terminal) {
        return terminal.error();
    }
    terminal_.emplace(std::move(*terminal));
    splitter_.reset();
    output_.clear();
    // The bench opened its own slave descriptor before this watch exists, so that open is not
    // counted as a client.
    Status ready = watchClientOpens();
    if (ready) {
        ready = applyLock();
    }
    if (ready) {
        ready = sysfs_.showTty(terminal_->slavePath());
    }
    if (!ready) {
        unplug();
        return ready;
    }
    masterWatch_ = loop_.watch(terminal_->master(), POLLIN, [this](short revents) { onMasterReady(revents); });
    return success();
}

void PtyPort::unplug() {
    if (!terminal_) {
        return;
    }
    // The watches go before the descriptors they refer to are closed.
    masterWatch_.reset();
    notifierWatch_.reset();
    openNotifier_.reset();
    sysfs_.hideTty();
    terminal_.reset();
    output_.clear();
    splitter_.reset();
}

// While unplugged the flag is only stored, and the next plug applies it. If locking fails the old
// value comes back, so that occupied_ keeps matching the real lock.
Status PtyPort::setOccupied(bool occupied) {
    const bool before = occupied_;
    occupied_ = occupied;
    if (!terminal_) {
        return success();
    }
    Status applied = applyLock();
    if (!applied) {
        occupied_ = before;
    }
    return applied;
}

Status PtyPort::watchClientOpens() {
    openNotifier_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!openNotifier_.valid() || ::inotify_add_watch(openNotifier_.get(), terminal_->slavePath().c_str(),
                                                      IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        return fail(std::string("inotify on ") + terminal_->slavePath().string() + ": " + std::strerror(errno));
    }
    notifierWatch_ = loop_.watch(openNotifier_.get(), POLLIN, [this](short) { followClients(); });
    return success();
}

Status PtyPort::applyLock() {
    // A flock belongs to the open file description, so a lock on the bench's own slave descriptor
    // makes a client's attempt fail. LOCK_NB keeps the loop from stalling when a client already
    // holds the lock.
    const int operation = occupied_ ? (LOCK_EX | LOCK_NB) : LOCK_UN;
    if (::flock(terminal_->slave(), operation) != 0) {
        return fail(sysfs_.ttyName() + " cannot be locked: " + std::strerror(errno));
    }
    return success();
}

void PtyPort::onMasterReady(short revents) {
    if ((revents & POLLIN) != 0) {
        readFromClient();
    }
    // Reading runs the handler, after which the terminal may be gone.
    if (terminal_ && (revents & POLLOUT) != 0) {
        flushOutput();
    }
}

void PtyPort::readFromClient() {
    std::array<std::uint8_t, 4096> buffer{};
    while (terminal_) {
        // An open must be seen before the new client's first bytes, so that nothing of
        // the previous client is taken for an answer to the new one.
        followClients();
        if (!terminal_) {
            return;
        }
        const ssize_t got = ::read(terminal_->master(), buffer.data(), buffer.size());
        // The master is non-blocking, so this is also the normal way out once everything has been
        // read.
        if (got <= 0) {
            return;
        }
        splitter_.feed(std::span(buffer.data(), static_cast<std::size_t>(got)),
                       [this](std::span<const std::uint8_t> run) { handleRun(run); });
        counters_.droppedRuns = splitter_.droppedRuns();
    }
}

void PtyPort::handleRun(std::span<const std::uint8_t> run) {
    // One chunk can hold several runs, and the handler of an earlier one may have ended the
    // terminal.
    if (!terminal_) {
        return;
    }
    auto message = decodeLineFrame(run);
    if (!message) {
        ++counters_.badFrames;
        return;
    }
    ++counters_.messages;
    if (handler_ != nullptr) {
        handler_->onMessage(*message, writer_);
    }
}

void PtyPort::followClients() {
    if (!openNotifier_.valid()) {
        return;
    }
    alignas(inotify_event) std::array<char, 4096> events{};
    bool opened = false;
    bool closed = false;
    for (;;) {
        const ssize_t got = ::read(openNotifier_.get(), events.data(), events.size());
        if (got <= 0) {
            break;
        }
        std::size_t at = 0;
        // One read can return several events, each followed by event.len further bytes, so the
        // step to the next one is not a fixed size.
        while (at + sizeof(inotify_event) <= static_cast<std::size_t>(got)) {
            inotify_event event{};
            std::memcpy(&event, events.data() + at, sizeof event);
            if ((event.mask & IN_OPEN) != 0) {
                ++counters_.clientOpens;
                ++clients_;
                opened = true;
            }
            if ((event.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0 && clients_ > 0) {
                --clients_;
                closed = true;
            }
            at += sizeof(inotify_event) + event.len;
        }
    }
    // An open discards old traffic even when other clients are connected, but a close does so only
    // when the last client has left: with two clients, the first close changes nothing.
    if (opened || (closed && clients_ == 0)) {
        discardStaleTraffic();
    }
}

// Replies can wait in two places: TCIFLUSH on the slave drops those already written to the
// terminal but not read by the client, and clearing output_ drops those not written yet. The
// splitter forgets a frame that the previous client left unfinished.
void PtyPort::discardStaleTraffic() {
    ::tcflush(terminal_->slave(), TCIFLUSH);
    output_.clear();
    splitter_.reset();
    updateWatchEvents();
}

void PtyPort::Writer::send(std::span<const std::uint8_t> message) { port_.queue(encodeLineFrame(message)); }

// Takes a frame whole or drops it whole and counts the drop, so a client is not sent a cut frame
// for lack of room. Clients are followed first, because a reply must not be kept for one that has
// just left.
void PtyPort::queue(std::vector<std::uint8_t> frame) {
    followClients();
    if (!terminal_ || clients_ == 0 || output_.size() + frame.size() > kMaxPendingOutput) {
        ++counters_.droppedSends;
        return;
    }
    output_.insert(output_.end(), frame.begin(), frame.end());
    flushOutput();
}

void PtyPort::flushOutput() {
    while (!output_.empty()) {
        const ssize_t written = ::write(terminal_->master(), output_.data(), output_.size());
        // A full terminal buffer ends the loop at once, and the rest stays in output_ until
        // POLLOUT reports room.
        if (written <= 0) {
            break;
        }
        output_.erase(output_.begin(), output_.begin() + written);
    }
    updateWatchEvents();
}

// POLLOUT is asked for only while output is pending, since a writable master would otherwise wake
// the loop again and again with nothing to send.
void PtyPort::updateWatchEvents() {
    masterWatch_.setEvents(static_cast<short>(POLLIN | (output_.empty() ? 0 : POLLOUT)));
}

}  // namespace bench
