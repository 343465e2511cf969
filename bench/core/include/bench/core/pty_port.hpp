#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bench/core/event_loop.hpp"
#include "bench/core/frame_splitter.hpp"
#include "bench/core/line_handler.hpp"
#include "bench/core/pseudo_terminal.hpp"
#include "bench/core/result.hpp"
#include "bench/core/sysfs_serial_entry.hpp"
#include "bench/core/unique_fd.hpp"
#include "bench/core/usb_identity.hpp"

namespace bench {

class BenchRoot;

struct PtyPortSettings {
    UsbIdentity identity;
    int index = 0;          // manikin k: devices/usb1/1-(k+1) and ttyACMk
    bool occupied = false;  // the bench holds the port's flock
    bool plugged = true;    // tty entry and device link present from the start
};

struct PtyPortCounters {
    std::size_t messages = 0;      // valid messages handed to the handler
    std::size_t badFrames = 0;     // runs that failed COBS or CRC
    std::size_t droppedRuns = 0;   // runs longer than the limit
    std::size_t droppedSends = 0;  // messages not sent: no client, client not reading, unplugged
    std::size_t clientOpens = 0;   // opens of the port by clients
};

// A simulated USB serial port: a pseudo-terminal behind the sysfs entries and device link
// of a CDC ACM port. Decodes the frames the client writes, hands each valid message to the
// line handler and frames what the handler sends back. Like a USB serial port, it carries
// nothing while no client holds it open: what a client left unread is discarded when it
// closes the port, and what the device sends meanwhile is lost.
class PtyPort {
public:
    static Result<std::unique_ptr<PtyPort>> create(EventLoop& loop, const BenchRoot& root,
                                                   const PtyPortSettings& settings);
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;
    ~PtyPort();

    void setHandler(LineHandler* handler) { handler_ = handler; }
    LineWriter& writer() { return writer_; }

    // The device link clients open ($VARDEX_DEVDIR/ttyACMk).
    const std::filesystem::path& path() const { return sysfs_.devicePath(); }
    const SysfsSerialEntry& sysfs() const { return sysfs_; }

    // Leaving and coming back: unplugging removes the tty entry and device link and closes
    // the terminal (clients meet a hang-up); plugging opens a new one.
    Status plug();
    void unplug();
    bool plugged() const { return terminal_.has_value(); }

    Status setOccupied(bool occupied);
    bool occupied() const { return occupied_; }

    const PtyPortCounters& counters() const { return counters_; }

private:
    class Writer : public LineWriter {
    public:
        explicit Writer(PtyPort& port) : port_(port) {}
        void send(std::span<const std::uint8_t> message) override;

    private:
        PtyPort& port_;
    };

    PtyPort(EventLoop& loop, SysfsSerialEntry sysfs, bool occupied);

    Status watchClientOpens();
    Status applyLock();
    void onMasterReady(short revents);
    void readFromClient();
    void handleRun(std::span<const std::uint8_t> run);
    void followClients();
    void discardStaleTraffic();
    void queue(std::vector<std::uint8_t> frame);
    void flushOutput();
    void updateWatchEvents();

    EventLoop& loop_;
    SysfsSerialEntry sysfs_;
    std::optional<PseudoTerminal> terminal_;
    UniqueFd openNotifier_;
    EventLoop::Watch masterWatch_;
    EventLoop::Watch notifierWatch_;
    FrameSplitter splitter_;
    std::vector<std::uint8_t> output_;
    LineHandler* handler_ = nullptr;
    Writer writer_{*this};
    bool occupied_ = false;
    int clients_ = 0;  // descriptors of the terminal that clients hold open
    PtyPortCounters counters_;
};

}  // namespace bench
