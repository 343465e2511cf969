/*
 * Turns the device type and variant code a manikin reports into a record with a model name. The
 * device type is checked first, and one outside 16 to 18 ends the work with an error suffix.
 * Otherwise the pair is looked up in a fixed table, where both numbers must match the same row.
 */
#include "vardex/link/Classification.h"

#include <array>
#include <utility>

namespace vardex {
namespace {

constexpr const char* kAdultLegacy = kAdultLegacyModel;
constexpr const char* kBabyLegacy = kBabyLegacyModel;
constexpr const char* kCurrentGeneration = kCurrentGenerationModel;
constexpr const char* kErrorSuffix = " (Error)";

struct KnownModel {
    int deviceType;
    int variantCode;
    const char* modelName;
};

constexpr std::array<KnownModel, 6> kKnownModels{{
    {16, 40, kAdultLegacy},
    {16, 42, kAdultLegacy},
    {16, 39, kCurrentGeneration},
    {17, 41, kBabyLegacy},
    {17, 38, kCurrentGeneration},
    {18, 43, kCurrentGeneration},
}};

bool isKnownDeviceType(int deviceType) { return deviceType >= 16 && deviceType <= 18; }

}  // namespace

ManikinInfo classifyManikin(int deviceType, int variantCode, std::string firmwareVersion) {
    ManikinInfo info;
    info.firmwareVersion = std::move(firmwareVersion);
    info.compressionCount = 0;
    info.ventilationCount = 0;
    if (!isKnownDeviceType(deviceType)) {
        info.modelName = kCurrentGeneration;
        info.modelSuffix = kErrorSuffix;
        return info;
    }
    // Type 17 with code 41 gives the legacy baby model, but 16 with 41 matches no row, so
    // modelName and variantId keep their defaults.
    for (const KnownModel& model : kKnownModels) {
        if (model.deviceType == deviceType && model.variantCode == variantCode) {
            info.modelName = model.modelName;
            info.variantId = variantCode;
            return info;
        }
    }
    return info;
}

}  // namespace vardex
