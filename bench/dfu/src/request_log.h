#pragma once
// The requests a simulated boot loader answered, stamped when each arrived, for
// benchmarks that time the bus at the device (tools/benchmark-run.sh). Off unless the
// environment names a file (VARDEX_BENCH_REQUEST_LOG); lines are kept in memory while the
// device serves and appended to the file when it leaves the bus, so that logging adds no
// write to a request's answer.
#include <chrono>
#include <string>
#include <vector>

#include "usb_request.h"

namespace bench {

class RequestLog {
public:
    using Clock = std::chrono::steady_clock;

    // Reads the file's name from the environment; `port` names the device in each line.
    explicit RequestLog(std::string port);

    bool enabled() const { return !file_.empty(); }
    void record(Clock::time_point arrived, const UsbSetup& setup, const UsbAnswer& answer);
    // Appends what was recorded since the last flush. Best effort: a benchmark that finds
    // no lines says so.
    void flush();

private:
    std::string file_;
    std::string port_;
    std::string pending_;
};

}  // namespace bench
