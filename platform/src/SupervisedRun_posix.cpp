// Waiting for a supervised program on POSIX systems: one poll over its two outputs and, where
// there is one, its pidfd.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "Supervision.h"

namespace platform {
namespace {

using Clock = ChildProcess::Clock;
using std::chrono::milliseconds;

// Reads what is there; false when the stream has ended (or failed) and is closed.
bool readAvailable(UniqueFd& fd, const std::function<void(std::string_view)>& take) {
    char chunk[8192];
    for (;;) {
        const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
        if (count > 0) {
            take(std::string_view(chunk, static_cast<std::size_t>(count)));
            return true;
        }
        if (count < 0 && errno == EINTR) continue;
        fd.reset();
        return false;
    }
}

class Watch {
public:
    Watch(ChildProcess& child, UniqueFd output, UniqueFd errors, Supervision& supervision)
        : child_(child), output_(std::move(output)), errors_(std::move(errors)), supervision_(supervision) {}

    void waitForEvents(Clock::duration left) {
        pollfd entries[3];
        nfds_t count = 0;
        for (const UniqueFd* fd : {&output_, &errors_}) {
            if (fd->valid()) entries[count++] = pollfd{fd->get(), POLLIN, 0};
        }
        if (!child_.ended() && child_.endDescriptor() >= 0) {
            entries[count++] = pollfd{child_.endDescriptor(), POLLIN, 0};
        }
        const auto timeout = std::chrono::ceil<milliseconds>(left);
        // An interruption is a signal for this program: the loop looks at it at once.
        if (::poll(entries, count, static_cast<int>(timeout.count())) <= 0) return;
        for (nfds_t index = 0; index < count; ++index) {
            if (entries[index].revents == 0) continue;
            if (entries[index].fd == output_.get()) {
                readAvailable(output_, [this](std::string_view bytes) {
                    // Closing our end makes further writes fail at once, whether or not the
                    // request to end is heeded.
                    if (!supervision_.takeOutput(bytes)) output_.reset();
                });
            } else if (entries[index].fd == errors_.get()) {
                readAvailable(errors_, [this](std::string_view bytes) { supervision_.takeErrors(bytes); });
            }
        }
    }

    bool outputsOpen() const { return output_.valid() || errors_.valid(); }

private:
    ChildProcess& child_;
    UniqueFd output_;
    UniqueFd errors_;
    Supervision& supervision_;
};

}  // namespace

RunEnd superviseChild(ChildProcess& child, UniqueFd output, UniqueFd errors, const SupervisionLimits& limits,
                      const OutputSink& onOutput) {
    Supervision supervision(child, limits, onOutput);
    Watch watch(child, std::move(output), std::move(errors), supervision);
    for (;;) {
        const Clock::time_point now = Clock::now();
        supervision.checkLimits(now);
        child.poll();
        if (supervision.finished(now, watch.outputsOpen())) break;
        watch.waitForEvents(supervision.nextDeadline(now, child.endDescriptor() < 0) - now);
    }
    return supervision.result();
}

}  // namespace platform
