/*
 * Checks the request log through a real temporary file: the line written for each request, that
 * nothing reaches the disk before a flush, and that logging stays off without the environment
 * variable.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "request_log.h"

namespace bench {
namespace {

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RequestLog, StampsEachRequestWithTheWaitItsAnswerAnnounces) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("request-log-" + std::to_string(::getpid()));
    // The log appends, so a leftover file would add lines to the comparison.
    std::filesystem::remove(file);
    ::setenv("VARDEX_BENCH_REQUEST_LOG", file.c_str(), 1);
    // The variable is read only in the constructor, so it can be unset right after.
    RequestLog log("1-2");
    ::unsetenv("VARDEX_BENCH_REQUEST_LOG");
    ASSERT_TRUE(log.enabled());

    // Counting from the clock's epoch makes the logged microseconds equal the offsets below.
    const RequestLog::Clock::time_point zero{};
    using std::chrono::microseconds;
    log.record(zero + microseconds(100), {0x21, 1, 2, 0, 4}, UsbAnswer::accepted());
    // The wait is bytes 1 to 3, low byte first: 0x19 + 0x01 * 256 = 281 ms.
    log.record(zero + microseconds(150), {0xA1, 3, 0, 0, 6}, UsbAnswer::accepted({0, 0x19, 0x01, 0, 4, 0}));
    log.record(zero + microseconds(900), {0xA1, 2, 3, 0, 2048}, UsbAnswer::accepted(std::vector<uint8_t>(2048)));
    // The same status request, but stalled: it logs 1 and a wait of 0.
    log.record(zero + microseconds(950), {0xA1, 3, 0, 0, 6}, UsbAnswer::refused());
    EXPECT_FALSE(std::filesystem::exists(file)) << "written while the device serves";
    log.flush();
    // A second flush must not append the same lines again.
    log.flush();

    EXPECT_EQ(contents(file),
              "100 1-2 21 1 2 4 0 0\n"
              "150 1-2 a1 3 0 6 0 281\n"
              "900 1-2 a1 2 3 2048 0 0\n"
              "950 1-2 a1 3 0 6 1 0\n");
    std::filesystem::remove(file);
}

TEST(RequestLog, IsOffUnlessTheEnvironmentNamesAFile) {
    ::unsetenv("VARDEX_BENCH_REQUEST_LOG");
    RequestLog log("1-1");
    EXPECT_FALSE(log.enabled());
}

}  // namespace
}  // namespace bench
