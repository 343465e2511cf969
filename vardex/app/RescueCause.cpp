#include "RescueCause.h"

#include "ModelFamily.h"
#include "vardex/app/RunOptions.h"

namespace vardex {
namespace {

constexpr const char* kInBootLoader = "the manikin in its boot loader (DFU mode)";

// The family of a chosen type, and how the type choice names it.
struct Chosen {
    ModelFamily family;
    const char* type;
};

Chosen chosen(FirmwareChoice choice) {
    switch (choice) {
        case FirmwareChoice::BabyLegacy:
            return {ModelFamily::BabyLegacy, "Vivax Baby Trax (legacy)"};
        case FirmwareChoice::AdultLegacy:
            return {ModelFamily::AdultLegacy, "Vivax Adult Trax (legacy)"};
        case FirmwareChoice::CurrentGeneration:
        case FirmwareChoice::None:
            break;
    }
    return {ModelFamily::CurrentGeneration, "Vivax Adult/Junior/Baby Trax (post 2018)"};
}

}  // namespace

std::string rescueFailureCause(FirmwareChoice choice, const std::string& firmwarePath, const std::string& settingsFile,
                               const std::string& settingsProblem) {
    if (choice == FirmwareChoice::None) {
        return std::string(
                   "no manikin type was chosen in \"Select Manikin Type\", so there was no firmware file to "
                   "write into ") +
               kInBootLoader + ": choose its type before pressing Update";
    }
    if (firmwarePath.empty()) {
        const Chosen type = chosen(choice);
        const std::string key = firmwareKeyOf(type.family);
        const std::string why = settingsProblem.empty() ? settingsFileLocation(settingsFile) + " has no " + key +
                                                              "= line; put " + key + "=<firmware file> into it"
                                                        : settingsProblem;
        return std::string("no firmware file is named for the chosen type \"") + type.type + "\" of " + kInBootLoader +
               ": " + why;
    }
    return std::string("the main board of ") + kInBootLoader + " was not written completely";
}

}  // namespace vardex
