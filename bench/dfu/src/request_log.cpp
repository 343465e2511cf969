#include "request_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

constexpr uint8_t getStatusRequest = 3;
constexpr uint8_t classInterfaceIn = 0xA1;

// The poll time-out a GETSTATUS answer asks the host to wait; every other answer asks none.
uint32_t announcedWaitMs(const UsbSetup& setup, const UsbAnswer& answer) {
    if (answer.stall || setup.requestType != classInterfaceIn || setup.request != getStatusRequest ||
        answer.data.size() < 4) {
        return 0;
    }
    return answer.data[1] | (answer.data[2] << 8) | (answer.data[3] << 16);
}

}  // namespace

RequestLog::RequestLog(std::string port) : port_(std::move(port)) {
    if (const char* file = std::getenv("VARDEX_BENCH_REQUEST_LOG")) file_ = file;
}

// One line a request: microseconds on the monotonic clock, port, bmRequestType (hex),
// bRequest, wValue, wLength, 1 if stalled, the poll time-out announced in ms.
void RequestLog::record(Clock::time_point arrived, const UsbSetup& setup, const UsbAnswer& answer) {
    if (!enabled()) return;
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(arrived.time_since_epoch()).count();
    char line[128];
    const int length = std::snprintf(line, sizeof(line), "%lld %s %02x %u %u %u %d %u\n",
                                     static_cast<long long>(micros), port_.c_str(), setup.requestType, setup.request,
                                     setup.value, setup.length, answer.stall ? 1 : 0, announcedWaitMs(setup, answer));
    if (length > 0) pending_.append(line, std::min<size_t>(static_cast<size_t>(length), sizeof(line) - 1));
}

void RequestLog::flush() {
    if (!enabled() || pending_.empty()) return;
    const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t wrote = ::write(fd, pending_.data() + done, pending_.size() - done);
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
    }
    ::close(fd);
    pending_.clear();
}

}  // namespace bench
