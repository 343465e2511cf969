/*
 * Runs a client connection against a real listening socket in the same process and thread. The
 * test connects first, then accepts the other end as a plain descriptor and drives it with raw
 * socket calls, so only one side goes through the code under test. It covers sending, a receive
 * that times out, data followed by a close, sending after the close and a refused connection.
 */
#include "platform/LoopbackConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/UniqueFd.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 with a port the system chose.
class Listener {
public:
    // The address starts zeroed, so bind sees port 0 and the system picks a free one; getsockname
    // then writes the chosen port back into the same structure.
    Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_.get(), 4) != 0 ||
            ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            // ASSERT macros return from the function and cannot be used in a constructor, so the
            // failure is only recorded.
            ADD_FAILURE() << "no listening socket";
        }
        address_.port = ntohs(address.sin_port);
    }
    const LoopbackAddress& address() const { return address_; }
    UniqueFd accept() { return UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC)); }
    void close() { fd_.reset(); }

private:
    UniqueFd fd_;
    LoopbackAddress address_;
};

TEST(LoopbackConnection, CarriesBytesBothWaysAndSeesTheClose) {
    Listener listener;
    // The system completes the connection through the listen queue, so connect can return before
    // accept is called on this same thread.
    Expected<LoopbackConnection> connection = LoopbackConnection::connect(listener.address(), Clock::now() + 5s);
    ASSERT_TRUE(connection) << connection.error().message;
    UniqueFd peer = listener.accept();
    ASSERT_TRUE(peer.valid());

    // The 0 in the middle would show up any handling of the bytes as zero-terminated text.
    const std::vector<std::uint8_t> request{1, 2, 3, 0, 255};
    ASSERT_TRUE(connection->sendAll(request, Clock::now() + 5s));
    // Already sent in full, so the wait for all of it ends.
    std::vector<std::uint8_t> arrived(request.size());
    ASSERT_EQ(::recv(peer.get(), arrived.data(), arrived.size(), MSG_WAITALL), 5);
    EXPECT_EQ(arrived, request);

    // Nothing sent: the wait ends at the deadline.
    std::array<std::uint8_t, 8> buffer{};
    const auto started = Clock::now();
    EXPECT_EQ(connection->receive(buffer, started + 50ms).status, ReceiveStatus::Timeout);
    EXPECT_GE(Clock::now() - started, 50ms);

    const std::array<std::uint8_t, 3> answer{9, 8, 7};
    ASSERT_EQ(::send(peer.get(), answer.data(), answer.size(), MSG_NOSIGNAL), 3);
    // Closed straight after sending: the three bytes must still arrive before the close is
    // reported.
    peer.reset();
    std::vector<std::uint8_t> got;
    // TCP keeps no message borders, so the answer may come in several pieces and is gathered until
    // something other than data is reported.
    for (;;) {
        const Received received = connection->receive(buffer, Clock::now() + 5s);
        if (received.status != ReceiveStatus::Data) {
            EXPECT_EQ(received.status, ReceiveStatus::Closed);
            break;
        }
        got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(received.count));
    }
    EXPECT_EQ(got, std::vector<std::uint8_t>(answer.begin(), answer.end()));
    // Sending into a closed connection fails without a SIGPIPE ending the test program.
    Expected<void> sent = connection->sendAll(request, Clock::now() + 5s);
    // The first send after the close can still succeed, because the system learns that the peer is
    // gone only from the reset that comes back. Hence the repeats.
    for (int i = 0; sent && i < 100; ++i) sent = connection->sendAll(request, Clock::now() + 5s);
    EXPECT_FALSE(sent);
}

TEST(LoopbackConnection, ARefusedConnectionSaysWhere) {
    Listener listener;
    const LoopbackAddress address = listener.address();
    // The port stays known but nobody listens on it any more, so the system refuses the connection
    // at once.
    listener.close();
    const Expected<LoopbackConnection> connection = LoopbackConnection::connect(address, Clock::now() + 5s);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().message, "cannot connect to " + address.text() + ": Connection refused");
}

}  // namespace
}  // namespace platform
