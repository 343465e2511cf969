/*
 * Builds the complete report text that a run is expected to write, for comparison with the real
 * one. Small helpers nest JSON fragments: values become members, members become objects, and each
 * caller passes the indent at which the closing bracket goes. Everything is put together with
 * plain line feeds, and logText converts the line ends once, over the finished text. The names,
 * versions and result texts are written out here rather than taken from the program, while the
 * quoting is the program's own.
 */
#include "vardex/testing/ExpectedReport.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "vardex/app/ReportPrinter.h"

namespace vardex::testing {

namespace {

struct Variant {
    std::string type;
    std::string description;
    std::string expectedVersion;
};

// Knows the variants 40, 41 and 43. Another id throws, so a test with a mistyped variant stops
// instead of comparing against made-up texts.
const Variant& variantOf(int id) {
    static const std::map<int, Variant> variants{{40, {"Vivax Adult Trax (legacy)", "Vivax Adult (Legacy)", "2.0.0.5"}},
                                                 {41, {"Vivax Baby Trax (legacy)", "Vivax Baby (Legacy)", "2.1.0.6"}},
                                                 {43, {"Vivax Adult/Junior/Baby Trax", "Vivax Junior", "3.1.0.1234"}}};
    const auto found = variants.find(id);
    if (found == variants.end()) throw std::invalid_argument("no expected report for variant " + std::to_string(id));
    return found->second;
}

// A JSON text as the report writes it; the quoting itself is checked against literal
// texts in the report's own tests.
std::string quoted(const std::string& text) { return quoteReportText(text); }

// `items` (already JSON) one a line at `indent`; "[]" when there are none.
std::string array(const std::vector<std::string>& items, const std::string& indent) {
    if (items.empty()) return "[]";
    std::string text = "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The comma follows every item but the last. Items 1 and 2 at an indent of two spaces give
        // "[", then "1," and "2" four spaces in, then "]" two spaces in.
        text += indent + "  " + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
    }
    return text + indent + "]";
}

std::vector<std::string> quotedAll(const std::vector<std::string>& texts) {
    std::vector<std::string> items;
    for (const std::string& text : texts) items.push_back(quoted(text));
    return items;
}

// `members` (already "name": value) one a line below `indent`.
std::string object(const std::vector<std::string>& members, const std::string& indent) {
    // There is no short form for an empty list as in array: no members would still give two lines.
    std::string text = "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        text += indent + "  " + members[i] + (i + 1 < members.size() ? ",\n" : "\n");
    }
    return text + indent + "}";
}

// Only the name is quoted here; the value must already be JSON, or a text would land in the report
// without its quotes.
std::string member(const std::string& name, const std::string& value) { return quoted(name) + ": " + value; }

// A result code with its text, as the report lists it below `indent`.
std::string result(int code, const std::string& indent) {
    return object({member("Value", std::to_string(code)), member("Description", quoted(resultText(code)))}, indent);
}

std::string listed(const ListedManikin& manikin) {
    const Variant& variant = variantOf(manikin.variant);
    // Derived from the lines instead of being set by the test: a single CAN-module line with
    // "Expect=" in it makes the update needed, and an empty list makes it not needed.
    const bool updateNeeded = std::any_of(manikin.canInfo.begin(), manikin.canInfo.end(), [](const std::string& line) {
        return line.find("Expect=") != std::string::npos;
    });
    // Six spaces is where this object's members stand, since the object itself closes at four and
    // object adds two. Nested values get this indent so that their closing brackets line up with
    // the member names.
    const std::string indent = "      ";
    // The compression and ventilation counts are fixed at 1000 and 500, so a manikin under test
    // has to report just these for the texts to match.
    return object(
        {member("Type", quoted(variant.type)),
         member("Variant_ID", object({member("Value", std::to_string(manikin.variant)),
                                      member("Description", quoted(variant.description))},
                                     indent)),
         member("SerialNumber", quoted(manikin.serial)), member("Firmware_Version_Current", quoted(manikin.version)),
         member("Firmware_Version_Expected", quoted(variant.expectedVersion)), member("Compression_Count", "1000"),
         member("Ventilation_Count", "500"), member("CAN_Module_Info", array(quotedAll(manikin.canInfo), indent)),
         member("CAN_Modules_Update_Needed", updateNeeded ? "true" : "false"),
         member("CAN_Module_Operations", array(quotedAll(manikin.canOperations), indent)),
         member("Manikin_Result", result(manikin.result, indent))},
        "    ");
}

std::string count(int value) { return object({member("Count", std::to_string(value))}, "  "); }

}  // namespace

// Covers the codes 0 to 9; at() throws std::out_of_range for others.
std::string resultText(int code) {
    static const std::map<int, std::string> texts{{0, "Upgrade success"},
                                                  {1, "No Manikins connected"},
                                                  {2, "ERROR: Upgrade failed"},
                                                  {3, "Upgrade cancelled"},
                                                  {4, "Upgrade not needed"},
                                                  {5, "Info request"},
                                                  {6, "Reboot request"},
                                                  {7, "Supervised upgrade needed (Manikin in DFU mode)"},
                                                  {8, "Manikins occupied by other application"},
                                                  {9, "Manikins free"}};
    return texts.at(code);
}

std::string expectedReport(const ExpectedRun& run) {
    std::vector<std::string> manikins;
    for (const ListedManikin& manikin : run.manikins) manikins.push_back(listed(manikin));
    // The final line feed is added before logText runs, because logText treats a line end at the
    // very end of the text differently from those inside it.
    return logText(
        object({member("Commands", array(quotedAll(run.commands), "  ")), member("Manikins", array(manikins, "  ")),
                member("ManikinsInDfU", count(run.inDfu)), member("ManikinsOccupied", count(run.occupied)),
                member("Application_Result", result(run.result, "  "))},
               "") +
        "\n");
}

std::vector<std::string> nodeflashOutput(const NodeflashHead& head, int inBootMode, int inAppMode,
                                         const std::vector<std::string>& lines) {
    // Five fixed lines come first, the two counts among them, and the caller's lines follow in
    // their order.
    std::vector<std::string> output{head.first, head.second, "Detecting modules to upgrade...",
                                    "Modules in boot mode: " + std::to_string(inBootMode),
                                    "Modules in app mode: " + std::to_string(inAppMode)};
    output.insert(output.end(), lines.begin(), lines.end());
    return output;
}

std::string logText(const std::string& lines) {
    std::string text;
    // Each line feed becomes CR CR LF, and the step after this shortens the last one: "a\nb\n"
    // turns into "a\r\r\nb\r\r\n" and then "a\r\r\nb\r\n". A text that does not end in a line feed
    // has no end to shorten.
    for (const char c : lines) text += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
    // The document's last line end is the file's: CR LF.
    if (text.ends_with("\r\r\n")) text.replace(text.size() - 3, 3, "\r\n");
    return text;
}

}  // namespace vardex::testing
