#pragma once

#include <cstdint>

// Ids of the manikin messages the firmware acts on or answers with.
namespace bench::message_id {

inline constexpr std::uint8_t kReboot = 5;
inline constexpr std::uint8_t kDeviceInfo = 9;
inline constexpr std::uint8_t kSerialNumber = 10;
inline constexpr std::uint8_t kLifetimeCount = 16;
inline constexpr std::uint8_t kUpgradeMode = 17;
inline constexpr std::uint8_t kStoreSerialNumber = 18;

inline constexpr std::uint8_t kStatusReply = 34;
inline constexpr std::uint8_t kDeviceInfoReply = 64;
inline constexpr std::uint8_t kSerialNumberReply = 65;
inline constexpr std::uint8_t kLifetimeCountReply = 70;

}  // namespace bench::message_id
