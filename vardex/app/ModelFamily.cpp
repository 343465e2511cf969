/*
 * Sorts manikins into firmware families and looks up what the settings hold for each family. A
 * manikin is placed by its model name or by its variant code, and one that fits no family gives
 * nullopt, not a default. expectedVersionFor chains the two lookups, from code to family to
 * version.
 */
#include "ModelFamily.h"

#include "vardex/link/Classification.h"

namespace vardex {

std::optional<ModelFamily> familyOfModel(const std::string& modelName) {
    if (modelName == kAdultLegacyModel) return ModelFamily::AdultLegacy;
    if (modelName == kBabyLegacyModel) return ModelFamily::BabyLegacy;
    if (modelName == kCurrentGenerationModel) return ModelFamily::CurrentGeneration;
    return std::nullopt;
}

std::optional<ModelFamily> familyOfVariant(std::int32_t variantId) {
    switch (variantId) {
        case 40:
        case 42:
            return ModelFamily::AdultLegacy;
        case 41:
            return ModelFamily::BabyLegacy;
        case 38:
        case 39:
        case 43:
            return ModelFamily::CurrentGeneration;
        default:
            return std::nullopt;
    }
}

// The result refers into `settings`, so it must not be kept longer than they live.
const std::string& firmwareFileFor(ModelFamily family, const UpdateSettings& settings) {
    switch (family) {
        case ModelFamily::AdultLegacy:
            return settings.adultLegacyFile;
        case ModelFamily::BabyLegacy:
            return settings.babyLegacyFile;
        case ModelFamily::CurrentGeneration:
            break;
    }
    // Reached by the current generation. The switch has no default, so a family added to the enum
    // without a case would get this file too.
    return settings.currentGenFile;
}

std::string firmwareKeyOf(ModelFamily family) {
    switch (family) {
        case ModelFamily::AdultLegacy:
            return "VA";
        case ModelFamily::BabyLegacy:
            return "VB";
        case ModelFamily::CurrentGeneration:
            break;
    }
    return "MkII";
}

const std::string& expectedVersionOf(ModelFamily family, const UpdateSettings& settings) {
    switch (family) {
        case ModelFamily::AdultLegacy:
            return settings.adultLegacyVersion;
        case ModelFamily::BabyLegacy:
            return settings.babyLegacyVersion;
        case ModelFamily::CurrentGeneration:
            break;
    }
    return settings.currentGenVersion;
}

// Code 41 gives the legacy baby version and code 44 gives nullopt. Unlike expectedVersionOf this
// returns a copy, which may outlive the settings.
std::optional<std::string> expectedVersionFor(std::int32_t variantId, const UpdateSettings& settings) {
    const std::optional<ModelFamily> family = familyOfVariant(variantId);
    if (!family) return std::nullopt;
    return expectedVersionOf(*family, settings);
}

bool hasCanModules(const ManikinInfo& manikin) {
    // An unknown model gives nullopt, which equals no family, so it counts as having no CAN
    // modules.
    return familyOfModel(manikin.modelName) == ModelFamily::CurrentGeneration;
}

}  // namespace vardex
