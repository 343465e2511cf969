/*
 * Sends and receives framed messages over a non-blocking descriptor, with poll doing the waiting.
 * Outgoing messages are encoded and written in full or until the port stays blocked. Incoming
 * bytes go through the splitter and the decoder into a queue, from which receive hands out the
 * oldest first.
 */
#include "line_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "bench/core/line_codec.hpp"

namespace bench::testing {

LineClient::LineClient(const std::filesystem::path& port)
    : fd_(::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}

// LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
int LineClient::lock() { return ::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

void LineClient::send(std::span<const std::uint8_t> message) { sendRaw(encodeLineFrame(message)); }

void LineClient::sendRaw(std::span<const std::uint8_t> bytes) {
    // A write may take part of the bytes, so done marks where the next one resumes.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        pollfd ready{fd_.get(), POLLOUT, 0};
        if (::poll(&ready, 1, 1000) <= 0) {
            return;
        }
    }
}

std::optional<std::vector<std::uint8_t>> LineClient::receive(std::chrono::milliseconds timeout) {
    // The deadline is fixed once, so undecodable bytes cannot prolong the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pending_.empty()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd ready{fd_.get(), POLLIN, 0};
        // A time-out or interrupted poll goes back to the deadline check.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        std::array<std::uint8_t, 1024> buffer{};
        const ssize_t got = ::read(fd_.get(), buffer.data(), buffer.size());
        if (got <= 0) {
            return std::nullopt;
        }
        // One read can complete several messages; runs that fail to decode are dropped.
        splitter_.feed(std::span(buffer.data(), static_cast<std::size_t>(got)),
                       [this](std::span<const std::uint8_t> run) {
                           if (auto message = decodeLineFrame(run)) {
                               pending_.push_back(std::move(*message));
                           }
                       });
    }
    std::vector<std::uint8_t> first = std::move(pending_.front());
    pending_.erase(pending_.begin());
    return first;
}

std::vector<std::vector<std::uint8_t>> LineClient::receiveUntilQuiet(std::chrono::milliseconds quiet) {
    std::vector<std::vector<std::uint8_t>> messages;
    // The quiet period starts anew after each valid message.
    while (auto message = receive(quiet)) {
        messages.push_back(std::move(*message));
    }
    return messages;
}

}  // namespace bench::testing
