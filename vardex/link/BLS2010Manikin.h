#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bls2010/CommandSender.h"
#include "bls2010/Engine.h"
#include "bls2010/FrameReceiver.h"
#include "platform/ByteStream.h"
#include "vardex/link/ManikinInfo.h"

namespace vardex {

// The host side of one open manikin port for the span of one operation: sends requests
// and waits at most one second for each answer.
class BLS2010Manikin final : public bls_2010::ICommController {
public:
    // Sends command 4 at once. The port is not owned and must outlive the controller.
    explicit BLS2010Manikin(platform::ByteStream& port);

    std::optional<ManikinInfo> readDeviceInfo();
    // The count, or -1 for no answer or a count of 0.
    std::int32_t readCompressionCount();
    std::int32_t readVentilationCount();
    // Empty when the manikin did not answer.
    std::string readSerialNumber();
    // True when the manikin confirmed within the wait.
    bool storeSerialNumber(const std::string& serialNumber);

    bool sendCommand0();
    bool sendCommand4();
    bool requestReboot();
    bool requestUpgradeMode();

    // ICommController
    void writeBytes(std::span<const std::uint8_t> frame) override;
    void onValue(int, std::uint32_t) override {}
    int onReply(const bls_2010::RMessage& reply) override;
    void onCommand(const bls_2010::CMessage&) override {}

private:
    // Sends with `request` and feeds received bytes until `answered` holds, the window
    // closes or the port is gone. False when the request could not be sent or no answer came.
    template <class Request, class Answered>
    bool exchange(Request request, Answered answered);
    bool feedUntil(const std::function<bool()>& answered, platform::Clock::time_point deadline);

    void takeDeviceInfo(const bls_2010::RMessage& reply);
    void takeSerialNumber(const bls_2010::RMessage& reply);
    void takeLifetimeCount(const bls_2010::RMessage& reply);
    std::int32_t readCount(std::uint8_t itemType, std::int32_t& count, bool& received);

    platform::ByteStream& port_;
    bool portGone_ = false;
    bls_2010::Engine engine_{*this};
    bls_2010::CommandSender sender_{engine_};
    bls_2010::FrameReceiver receiver_;
    std::vector<std::uint8_t> pending_;  // bytes read but not yet fed
    std::size_t pendingAt_ = 0;

    int deviceType_ = 0;
    int variantCode_ = ManikinInfo::kUnidentifiedVariant;
    std::int32_t compressionCount_ = 0;
    std::int32_t ventilationCount_ = 0;
    std::string firmwareVersion_;
    std::string serialNumber_;
    bool compressionCountReceived_ = false;
    bool ventilationCountReceived_ = false;
    bool serialNumberReceived_ = false;
};

}  // namespace vardex
