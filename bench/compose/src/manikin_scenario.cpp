/*
 * Scenario JSON is checked and turned into one ManikinScenario for each entry of its list.
 * parseScenario() checks the outer shape and hands the entries in order to parseManikin(), and the
 * first error ends the whole parse, so no partial list is returned.
 */
#include "manikin_scenario.hpp"

#include <set>
#include <string>

namespace bench {
namespace {

using nlohmann::json;

Result<ManikinScenario> parseManikin(const json& entry) {
    if (!entry.is_object()) {
        return fail("expected an object");
    }
    static const std::set<std::string> known = {"usb", "occupied", "startIn", "manikin", "nodes", "dfu"};
    for (const auto& [key, value] : entry.items()) {
        // A misspelt key is an error, not a setting silently left at its default.
        if (known.count(key) == 0) {
            return fail("unknown key \"" + key + "\"");
        }
    }
    ManikinScenario manikin;
    // The whole entry is kept, because the "manikin" and "dfu" objects are not checked here.
    manikin.entry = entry;
    auto usb = parseUsbIdentity(entry.value("usb", json()));
    if (!usb) {
        return usb.error();
    }
    manikin.usb = *usb;
    if (entry.contains("occupied")) {
        if (!entry["occupied"].is_boolean()) {
            return fail("occupied: expected true or false");
        }
        manikin.occupied = entry["occupied"].get<bool>();
    }
    if (entry.contains("startIn")) {
        // A value that is not a string equals neither word, so it is refused here too.
        if (entry["startIn"] != "serial" && entry["startIn"] != "dfu") {
            return fail("startIn: expected \"serial\" or \"dfu\"");
        }
        manikin.startInDfu = entry["startIn"] == "dfu";
    }
    // A missing list is passed on as JSON null, and parseNodeList() decides what that means.
    auto nodes = parseNodeList(entry.value("nodes", json()));
    if (!nodes) {
        return nodes.error();
    }
    manikin.nodes = std::move(*nodes);
    return manikin;
}

}  // namespace

Result<std::vector<ManikinScenario>> parseScenario(const json& scenario) {
    if (!scenario.is_object() || !scenario.contains("manikins") || !scenario["manikins"].is_array()) {
        return fail("scenario: expected an object with a \"manikins\" list");
    }
    std::vector<ManikinScenario> manikins;
    const json& list = scenario["manikins"];
    for (std::size_t k = 0; k < list.size(); ++k) {
        auto manikin = parseManikin(list[k]);
        if (!manikin) {
            // The position counts from zero, so an error in the second entry begins with
            // "manikins[1]: ".
            return fail("manikins[" + std::to_string(k) + "]: " + manikin.error().message);
        }
        manikins.push_back(std::move(*manikin));
    }
    return manikins;
}

}  // namespace bench
