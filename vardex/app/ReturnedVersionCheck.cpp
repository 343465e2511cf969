#include "ReturnedVersionCheck.h"

#include <thread>

#include "vardex/app/ResultCode.h"

namespace vardex {
namespace {

constexpr std::chrono::milliseconds kAskEvery{250};
constexpr const char* kWhiteSpace = " \t\r\v\f";

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string differs(const ReturnedManikin& manikin, const std::string& reported, const UpdateSettings& settings,
                    const std::string& settingsFile) {
    const std::string key = firmwareKeyOf(manikin.family);
    const std::string& expected = expectedVersionOf(manikin.family, settings);
    const std::string& file = firmwareFileFor(manikin.family, settings);
    std::string text = manikin.description + " reports firmware version " + quoted(reported) +
                       " after its upgrade, where " + key + "VER= in " + settingsFileLocation(settingsFile) +
                       " expects " + quoted(expected);
    if (expected != trimmed(expected) && trimmed(expected) == reported) {
        return text + ": that value has white space at an end, which no version reported equals; remove it from the " +
               key + "VER= line, else every run writes the board again";
    }
    return text + "; check that " + key + "= names the image of that version (it names " + quoted(file) +
           ") and that " + key + "VER= holds the version that image carries, else every run writes the board again";
}

}  // namespace

ReturnedVersion checkReturnedVersion(const ReturnedManikin& manikin, const UpdateSettings& settings,
                                     const std::string& settingsFile,
                                     const std::function<std::optional<std::string>(const std::string&)>& versionOn,
                                     const std::function<bool()>& stopped, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (const std::optional<std::string> reported = versionOn(manikin.portPath)) {
            if (*reported == expectedVersionOf(manikin.family, settings)) return {};
            return {ReturnedVersion::Outcome::Different, differs(manikin, *reported, settings, settingsFile)};
        }
        if (stopped()) return {};
        if (std::chrono::steady_clock::now() + kAskEvery > until) break;
        std::this_thread::sleep_for(kAskEvery);
    }
    return {ReturnedVersion::Outcome::Unanswered,
            manikin.description + " did not answer on its port within " +
                std::to_string(std::chrono::ceil<std::chrono::seconds>(within).count()) +
                " s of its upgrade, so the version it runs was not checked; \"vardex --info\" shows it"};
}

std::string differentVersionClosingLine(std::int32_t result, const std::string& text, const std::string& reportPath) {
    std::string line = "vardex: the run ended with \"" + resultDescription(result) + "\" (exit code " +
                       std::to_string(result) + "), but " + text + ".";
    if (!reportPath.empty()) line += " The report is in " + reportPath + ".";
    return line + "\n";
}

}  // namespace vardex
