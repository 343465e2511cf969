/*
 * Talks to a manikin by sending a request and feeding the bytes that come back until the matching
 * reply arrives or the time is up. Requests pass through sender_ and engine_ to writeBytes. On the
 * way back, feedUntil hands bytes to receiver_, whose messages go to engine_ and reach the take
 * methods through onReply. Those store values and raise the flags that the waiting methods test,
 * so a flag must be cleared before its request is sent. Once a read finds the port gone, portGone_
 * stops both reading and writing.
 */
#include "BLS2010Manikin.h"

#include <array>

#include "bls2010/ProtocolTables.h"
#include "vardex/link/Classification.h"

namespace vardex {
namespace {

using namespace std::chrono_literals;
using bls_2010::MessageId::kDeviceInfoReply;
using bls_2010::MessageId::kLifetimeCountReply;
using bls_2010::MessageId::kSerialNumberReply;

// Limits a write in writeBytes as well as the wait for a reply; the two are timed separately.
constexpr auto kAnswerWindow = 1000ms;
constexpr std::size_t kSerialNumberLength = 10;

bool isKnownDeviceType(int type) { return type >= 16 && type <= 18; }
bool isKnownVariant(int code) { return code >= 38 && code <= 43; }

}  // namespace

// The receiver's callback keeps this pointer, so the object must stay at one address while it is
// in use.
BLS2010Manikin::BLS2010Manikin(platform::ByteStream& port)
    : port_(port), receiver_([this](std::span<const std::uint8_t> message) { engine_.dispatch(message); }) {
    // Equal to the chunk size in feedUntil, so storing a chunk does not need to grow the buffer.
    pending_.reserve(256);
    sender_.sendCommand4();
}

// Frames are dropped silently once the port is gone; a following feedUntil then fails at once
// instead of waiting.
void BLS2010Manikin::writeBytes(std::span<const std::uint8_t> frame) {
    if (!portGone_) {
        port_.write(frame, platform::Clock::now() + kAnswerWindow);
    }
}

// The condition is tested before each byte, so nothing is read if it already holds. The deadline
// is checked only when the buffer is used up, so bytes already received are still fed after the
// time has run out. A read that brings no bytes leads to another try until the deadline.
bool BLS2010Manikin::feedUntil(const std::function<bool()>& answered, platform::Clock::time_point deadline) {
    std::array<std::uint8_t, 256> chunk{};
    while (!answered()) {
        if (pendingAt_ == pending_.size()) {
            if (portGone_ || platform::Clock::now() >= deadline) {
                return false;
            }
            pending_.clear();
            pendingAt_ = 0;
            platform::ReadResult got = port_.read(chunk, deadline);
            if (got.status == platform::ReadStatus::Gone) {
                portGone_ = true;
                return false;
            }
            pending_.assign(chunk.begin(), chunk.begin() + static_cast<long>(got.count));
            continue;
        }
        // One byte at a time, so that bytes after the answer wait for the next exchange.
        receiver_.feed(pending_[pendingAt_++]);
    }
    return true;
}

// The window starts when request() returns, so time spent sending does not shorten the wait.
template <class Request, class Answered>
bool BLS2010Manikin::exchange(Request request, Answered answered) {
    if (request() != 0) {
        return false;
    }
    return feedUntil(answered, platform::Clock::now() + kAnswerWindow);
}

std::optional<ManikinInfo> BLS2010Manikin::readDeviceInfo() {
    // 0 lies outside the known types 16 to 18, so it can mean that no known type has arrived.
    deviceType_ = 0;
    if (sender_.requestDeviceInfo() != 0) {
        return std::nullopt;
    }
    // The result is ignored because a reply with an unknown type leaves deviceType_ at 0 yet still
    // fills in the version. Such a manikin uses up the whole window and is then classified with
    // type 0.
    feedUntil([this] { return deviceType_ != 0; }, platform::Clock::now() + kAnswerWindow);
    if (firmwareVersion_.empty()) {
        return std::nullopt;
    }
    return classifyManikin(deviceType_, variantCode_, firmwareVersion_);
}

// count and received refer to the fields that takeLifetimeCount sets during the exchange. They
// must belong to itemType, 0 for compressions and 1 for ventilations, or the reply would raise the
// other flag and the wait would run out.
std::int32_t BLS2010Manikin::readCount(std::uint8_t itemType, std::int32_t& count, bool& received) {
    count = 0;
    received = false;
    if (!exchange([&] { return sender_.requestLifetimeCount(0, itemType); }, [&] { return received; })) {
        return -1;
    }
    return count == 0 ? -1 : count;
}

std::int32_t BLS2010Manikin::readCompressionCount() {
    return readCount(0, compressionCount_, compressionCountReceived_);
}

std::int32_t BLS2010Manikin::readVentilationCount() {
    return readCount(1, ventilationCount_, ventilationCountReceived_);
}

std::string BLS2010Manikin::readSerialNumber() {
    // Cleared first so that a missing answer gives an empty text and not the number from an
    // earlier call.
    serialNumber_.clear();
    serialNumberReceived_ = false;
    exchange([&] { return sender_.requestSerialNumber(); }, [&] { return serialNumberReceived_; });
    return serialNumber_;
}

bool BLS2010Manikin::storeSerialNumber(const std::string& serialNumber) {
    serialNumberReceived_ = false;
    return exchange([&] { return sender_.sendSerialNumber(serialNumber); }, [&] { return serialNumberReceived_; });
}

// For these four, true means that the sender reported success; no reply is awaited.
bool BLS2010Manikin::sendCommand0() { return sender_.sendCommand0() == 0; }
bool BLS2010Manikin::sendCommand4() { return sender_.sendCommand4() == 0; }
bool BLS2010Manikin::requestReboot() { return sender_.requestReboot() == 0; }
bool BLS2010Manikin::requestUpgradeMode() { return sender_.requestUpgradeMode() == 0; }

int BLS2010Manikin::onReply(const bls_2010::RMessage& reply) {
    switch (reply.id()) {
        case kDeviceInfoReply:
            takeDeviceInfo(reply);
            break;
        case kSerialNumberReply:
            takeSerialNumber(reply);
            break;
        case kLifetimeCountReply:
            takeLifetimeCount(reply);
            break;
        default:
            break;
    }
    return 0;
}

void BLS2010Manikin::takeDeviceInfo(const bls_2010::RMessage& reply) {
    if (auto type = reply.byteAt(1); type && isKnownDeviceType(*type)) {
        deviceType_ = *type;
    }
    // A byte missing from a short reply counts as 0, so the version is never empty after a reply.
    // Bytes 7, 6 and 12 holding 3, 0 and 0, with 1180 at position 13, give "3.0.0.1180".
    const auto byteText = [&](std::size_t position) { return std::to_string(reply.byteAt(position).value_or(0)); };
    const auto last = static_cast<std::int32_t>(reply.u32At(13).value_or(0));
    firmwareVersion_ = byteText(7) + "." + byteText(6) + "." + byteText(12) + "." + std::to_string(last);
    const int variant = reply.byteAt(10).value_or(0);
    variantCode_ = isKnownVariant(variant) ? variant : ManikinInfo::kUnidentifiedVariant;
}

void BLS2010Manikin::takeSerialNumber(const bls_2010::RMessage& reply) {
    std::string serial;
    // Position 0 is skipped; the text fills positions 1 to 10 and ends early at a zero byte or at
    // the end of the message. An empty text still counts as received.
    for (std::size_t position = 1; position <= kSerialNumberLength; ++position) {
        auto character = reply.byteAt(position);
        if (!character || *character == 0) {
            break;
        }
        serial.push_back(static_cast<char>(*character));
    }
    serialNumber_ = std::move(serial);
    serialNumberReceived_ = true;
}

void BLS2010Manikin::takeLifetimeCount(const bls_2010::RMessage& reply) {
    const auto item = reply.byteAt(1);
    const auto count = static_cast<std::int32_t>(reply.u32At(2).value_or(0));
    // A missing item byte equals neither 0 nor 1, so such a reply changes nothing and the wait
    // goes on.
    if (item == 0) {
        compressionCount_ = count;
        compressionCountReceived_ = true;
    } else if (item == 1) {
        ventilationCount_ = count;
        ventilationCountReceived_ = true;
    }
}

}  // namespace vardex
