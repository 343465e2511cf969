/*
 * A controller for tests that stores each callback's data in public vectors and lets a test choose
 * the result of onReply. Nothing is cleared automatically, so a test that reuses one controller
 * has to empty the vectors itself.
 */
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "bls2010/CMessage.h"
#include "bls2010/Cobs.h"
#include "bls2010/ICommController.h"
#include "bls2010/RMessage.h"

namespace bls_2010::testing {

using Bytes = std::vector<std::uint8_t>;

// Keeps everything an engine hands to its controller.
class RecordingController : public ICommController {
public:
    struct Reply {
        int id;
        std::uint32_t counter;
        Bytes payload;
        bool operator==(const Reply&) const = default;
    };

    // The span is only a view, so the bytes are copied to outlast the call.
    void writeBytes(std::span<const std::uint8_t> frame) override { frames.emplace_back(frame.begin(), frame.end()); }
    void onValue(int channel, std::uint32_t value) override { values.emplace_back(channel, value); }
    void onCounter(std::uint32_t counter) override { counters.push_back(counter); }
    void onStatus() override { ++statusNotifications; }
    int onReply(const RMessage& reply) override {
        replies.push_back({reply.id(), reply.header().counter(), reply.payload()});
        // Zero lets the dispatch succeed; a test sets another value to play a failing handler.
        return replyResult;
    }
    void onCommand(const CMessage& command) override {
        commandIds.push_back(command.id());
        // Only id and element count are kept; the elements themselves are read through the
        // engine's incomingCommand().
        commandElementCount.push_back(command.elements().size());
    }

    // The message inside a written frame (delimiters, COBS and CRC removed).
    static Bytes messageOf(const Bytes& frame) {
        // Needs a complete frame as written by encodeFrame, since both subtractions of 2 would
        // wrap on shorter data. Example: the 9-byte frame of 89 00 00 00 loses its two zeros,
        // decodes to six bytes and ends as four without the CRC.
        Bytes decoded;
        cobsDecode(std::span(frame).subspan(1, frame.size() - 2), decoded);
        decoded.resize(decoded.size() - 2);
        return decoded;
    }

    std::vector<Bytes> frames;
    std::vector<std::pair<int, std::uint32_t>> values;
    std::vector<std::uint32_t> counters;
    int statusNotifications = 0;
    std::vector<Reply> replies;
    std::vector<int> commandIds;
    std::vector<std::size_t> commandElementCount;
    int replyResult = 0;
};

}  // namespace bls_2010::testing
