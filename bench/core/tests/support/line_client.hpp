#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "bench/core/frame_splitter.hpp"
#include "bench/core/unique_fd.hpp"

namespace bench::testing {

// The host end of a line as a test sees it: opens a port as the suite does and speaks
// framed messages on it.
class LineClient {
public:
    explicit LineClient(const std::filesystem::path& port);

    bool isOpen() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    // The exclusive, non-blocking lock the suite takes after opening; errno on failure.
    int lock();

    void send(std::span<const std::uint8_t> message);
    void sendRaw(std::span<const std::uint8_t> bytes);
    // The next valid message, or nothing when none arrives in time.
    std::optional<std::vector<std::uint8_t>> receive(
        std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
    // Every valid message that arrives until the line has been quiet for the given time.
    std::vector<std::vector<std::uint8_t>> receiveUntilQuiet(
        std::chrono::milliseconds quiet = std::chrono::milliseconds(100));

private:
    UniqueFd fd_;
    FrameSplitter splitter_;
    std::vector<std::vector<std::uint8_t>> pending_;
};

}  // namespace bench::testing
