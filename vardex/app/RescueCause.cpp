#include "RescueCause.h"

#include "vardex/app/RunOptions.h"

namespace vardex {
namespace {

constexpr const char* kInBootLoader = "the manikin in its boot loader (DFU mode)";

struct ChoiceText {
    const char* type;  // as the type choice names it
    const char* key;   // the settings key of its firmware file
};

ChoiceText textOf(FirmwareChoice choice) {
    switch (choice) {
        case FirmwareChoice::BabyLegacy:
            return {"Vivax Baby Trax (legacy)", "VB"};
        case FirmwareChoice::AdultLegacy:
            return {"Vivax Adult Trax (legacy)", "VA"};
        case FirmwareChoice::CurrentGeneration:
        case FirmwareChoice::None:
            break;
    }
    return {"Vivax Adult/Junior/Baby Trax (post 2018)", "MkII"};
}

}  // namespace

std::string rescueFailureCause(FirmwareChoice choice, const std::string& firmwarePath, const std::string& settingsFile,
                               const std::string& settingsProblem) {
    if (choice == FirmwareChoice::None) {
        return std::string("no manikin type was chosen in \"Select Manikin Type\", so there was no firmware file to "
                           "write into ") +
               kInBootLoader + ": choose its type before pressing Update";
    }
    if (firmwarePath.empty()) {
        const ChoiceText text = textOf(choice);
        const std::string why = settingsProblem.empty() ? settingsFileLocation(settingsFile) + " has no " + text.key +
                                                              "= line; put " + text.key + "=<firmware file> into it"
                                                        : settingsProblem;
        return std::string("no firmware file is named for the chosen type \"") + text.type + "\" of " + kInBootLoader +
               ": " + why;
    }
    return std::string("the main board of ") + kInBootLoader + " was not written completely";
}

}  // namespace vardex
