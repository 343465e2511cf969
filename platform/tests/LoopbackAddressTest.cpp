/*
 * Checks the parser that turns a tcp: bus address into four octets and a port, and the text form
 * that leads back to it. A table pairs each input with the address it must give, or with nothing
 * when it must be refused. The round trip then puts the prefix before text() and expects the
 * parser to return the same address.
 */
#include "platform/LoopbackAddress.h"

#include <gtest/gtest.h>

#include <optional>

namespace platform {
namespace {

TEST(LoopbackAddress, OnlyNumericLoopbackHostsAndPortsInRange) {
    struct Case {
        const char* text;
        std::optional<LoopbackAddress> expected;  // nothing: refused
    };
    const Case cases[] = {
        {"tcp:127.0.0.1:5000", LoopbackAddress{{127, 0, 0, 1}, 5000}},
        {"tcp:127.1.2.3:1", LoopbackAddress{{127, 1, 2, 3}, 1}},
        {"tcp:127.255.255.254:65535", LoopbackAddress{{127, 255, 255, 254}, 65535}},
        {"tcp:localhost:5000", std::nullopt},
        {"tcp:10.0.0.1:5000", std::nullopt},
        {"tcp:0.0.0.0:5000", std::nullopt},
        {"tcp:127.0.0:5000", std::nullopt},
        {"tcp:127.0.0.1.1:5000", std::nullopt},
        {"tcp:127.0.0.256:5000", std::nullopt},
        {"tcp:127.0.0.01:5000", std::nullopt},
        {"tcp:127..0.1:5000", std::nullopt},
        {"tcp:127.0.0.1:0", std::nullopt},
        {"tcp:127.0.0.1:65536", std::nullopt},
        {"tcp:127.0.0.1:-1", std::nullopt},
        {"tcp:127.0.0.1:+80", std::nullopt},
        {"tcp:127.0.0.1: 80", std::nullopt},
        {"tcp:127.0.0.1:80x", std::nullopt},
        {"tcp:127.0.0.1:", std::nullopt},
        {"tcp:127.0.0.1", std::nullopt},
        {"tcp:[::1]:5000", std::nullopt},
        {"TCP:127.0.0.1:5000", std::nullopt},
        {"127.0.0.1:5000", std::nullopt},
        {"tcp:", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Expected<LoopbackAddress> parsed = parseLoopbackAddress(c.text);
        // Both sides must agree before either is dereferenced below. A mismatch ends the whole
        // test, not just this case.
        ASSERT_EQ(parsed.ok(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(*parsed, *c.expected);
        } else {
            const std::string beginning = std::string(1, '"').append(c.text).append("\" is not a loopback bus address");
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test that leaves the rest of the message free.
            EXPECT_EQ(parsed.error().message.rfind(beginning, 0), 0u)
                << parsed.error().message;
        }
    }
}

TEST(LoopbackAddress, TextIsWhatTheParserReads) {
    const LoopbackAddress address{{127, 0, 3, 4}, 40000};
    EXPECT_EQ(address.text(), "127.0.3.4:40000");
    // text() gives host and port without the tcp: prefix the parser insists on, so it is added
    // here.
    EXPECT_EQ(*parseLoopbackAddress("tcp:" + address.text()), address);
}

}  // namespace
}  // namespace platform
