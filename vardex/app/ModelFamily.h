#pragma once
// The three firmware families and what each needs: its file, its expected version, and
// whether CAN modules sit inside.
#include <cstdint>
#include <optional>
#include <string>

#include "vardex/app/RunOptions.h"
#include "vardex/link/ManikinInfo.h"

namespace vardex {

enum class ModelFamily { AdultLegacy, BabyLegacy, CurrentGeneration };

// By the model name, compared exactly; nullopt for a manikin of no family.
std::optional<ModelFamily> familyOfModel(const std::string& modelName);
// By the variant code, for the version rule; nullopt for any other code.
std::optional<ModelFamily> familyOfVariant(std::int32_t variantId);

const std::string& firmwareFileFor(ModelFamily family, const UpdateSettings& settings);
// The settings key that names the family's firmware file ("VA"); its version key adds "VER".
std::string firmwareKeyOf(ModelFamily family);
const std::string& expectedVersionOf(ModelFamily family, const UpdateSettings& settings);

// The version a manikin of this variant is expected to run; nullopt ("N/A") for others.
std::optional<std::string> expectedVersionFor(std::int32_t variantId, const UpdateSettings& settings);

bool hasCanModules(const ManikinInfo& manikin);

}  // namespace vardex
