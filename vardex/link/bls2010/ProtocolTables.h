#pragma once

#include <cstdint>
#include <optional>

namespace bls_2010 {

// Message ids the controller and the simulated device use by name.
namespace MessageId {
inline constexpr std::uint8_t kCommand0 = 0;
inline constexpr std::uint8_t kBusmate = 2;
inline constexpr std::uint8_t kCommand4 = 4;
inline constexpr std::uint8_t kReboot = 5;
inline constexpr std::uint8_t kDeviceInfo = 9;
inline constexpr std::uint8_t kSerialNumber = 10;
inline constexpr std::uint8_t kLifetimeCount = 16;
inline constexpr std::uint8_t kUpgradeMode = 17;
inline constexpr std::uint8_t kStoreSerialNumber = 18;
inline constexpr std::uint8_t kGuidelines = 22;
inline constexpr std::uint8_t kWiFiSettings = 53;
inline constexpr std::uint8_t kStatusReply = 34;
inline constexpr std::uint8_t kDeviceInfoReply = 64;
inline constexpr std::uint8_t kSerialNumberReply = 65;
inline constexpr std::uint8_t kLifetimeCountReply = 70;
}  // namespace MessageId

// The confirmation byte (complement of the id) of the commands that carry one.
std::optional<std::uint8_t> confirmationByteFor(int id);

// Command ids a receiver refuses as not supported.
bool isUnsupportedCommand(int id);

// The status byte of the status reply that answers an error code, if it draws one.
std::optional<std::uint8_t> statusReplyFor(int errorCode);

}  // namespace bls_2010
