/*
 * Fills ResultReport through the calls a run makes and compares its text, mostly whole. Commands
 * come first, then the manikins array, then each manikin, whose index from addManikin is the
 * handle for its CAN lines, listing and result; the closing counts come last. The empty report
 * spells out its line ends by hand, so it checks them without help from logText, which the longer
 * reports use. Other tests parse the text again to show that nothing was lost or garbled.
 */
#include <gtest/gtest.h>

#include "vardex/app/ProgressText.h"
#include "vardex/app/ResultReport.h"

namespace vardex {
namespace {

// The log file's line ends: CR CR LF inside the document, CR LF after it.
std::string logText(std::string lines) {
    // "a\nb\n" becomes a CR CR LF b CR CR LF, and the last three characters then shrink to CR LF.
    // The text must therefore end with a line feed; otherwise the second step would cut off real
    // characters.
    lines = replaceAll(std::move(lines), "\n", "\r\r\n");
    lines.replace(lines.size() - 3, 3, "\r\n");
    return lines;
}

// The model name covers a whole family while the variant id picks one member, so the report must
// take "Type" from the first and the description "Vivax Junior" from the second. The ventilation
// count of -1 has to come out as it is.
ManikinInfo currentGeneration() {
    ManikinInfo manikin;
    manikin.variantId = 43;
    manikin.modelName = "Vivax Adult/Junior/Baby Trax";
    manikin.firmwareVersion = "2.0.1.77";
    manikin.serialNumber = "A000000001";
    manikin.compressionCount = 1000;
    manikin.ventilationCount = -1;
    manikin.portPath = "/dev/ttyACM0";
    return manikin;
}

TEST(ReportText, AnEmptyRunIsWrittenExactly) {
    ResultReport report;
    report.addManikinsArray();
    report.setClosingCounts(0, 0, 1);
    const std::string expected =
        "{\r\r\n"
        "  \"Commands\": [],\r\r\n"
        "  \"Manikins\": [],\r\r\n"
        "  \"ManikinsInDfU\": {\r\r\n"
        "    \"Count\": 0\r\r\n"
        "  },\r\r\n"
        "  \"ManikinsOccupied\": {\r\r\n"
        "    \"Count\": 0\r\r\n"
        "  },\r\r\n"
        "  \"Application_Result\": {\r\r\n"
        "    \"Value\": 1,\r\r\n"
        "    \"Description\": \"No Manikins connected\"\r\r\n"
        "  }\r\r\n"
        "}\r\n";
    EXPECT_EQ(report.text(), expected);
}

TEST(ReportText, ADfuRun) {
    ResultReport report;
    report.addCommand("--silent");
    report.addManikinsArray();
    // The order is manikins in DFU mode, occupied ports, result code. The first two differ here,
    // so swapping them would show in the report.
    report.setClosingCounts(1, 0, 7);
    EXPECT_EQ(report.text(), logText(R"json({
  "Commands": [
    "--silent"
  ],
  "Manikins": [],
  "ManikinsInDfU": {
    "Count": 1
  },
  "ManikinsOccupied": {
    "Count": 0
  },
  "Application_Result": {
    "Value": 7,
    "Description": "Supervised upgrade needed (Manikin in DFU mode)"
  }
}
)json"));
}

TEST(ReportText, AListedAndUpgradedManikinWithAnUnknownOne) {
    ResultReport report;
    report.addCommand("--silent");
    report.addCommand("--Force");
    report.addManikinsArray();
    // The index stays good after further manikins are added: the first one gets its operation and
    // its result only after the second has been listed.
    const std::size_t first = report.addManikin(currentGeneration(), "3.1.0.1234");
    report.addCanModuleInfo(first, "Node 2 App=1.0.0 Expect=2.0.0");
    report.addCanModuleInfo(first, "Node 3 App=2.3.1");
    // The 3 is a provisional result. setManikinResult later replaces it with 0 for the first
    // manikin, while the second, which never gets one, keeps 3, "Upgrade cancelled".
    report.finishManikinListing(first, true, 3);
    // Everything but the version keeps its default, which must read as "Not compatible" with
    // variant 255. The missing expected version becomes "N/A", and both CAN lists are written as
    // empty arrays rather than left out.
    ManikinInfo unknown;
    unknown.firmwareVersion = "1.0.0.1";
    const std::size_t second = report.addManikin(unknown, std::nullopt);
    report.finishManikinListing(second, false, 3);
    report.addCanModuleOperation(first, "Node 2 updated");
    report.setManikinResult(first, 0);
    report.setClosingCounts(0, 1, 0);
    EXPECT_EQ(report.text(), logText(R"json({
  "Commands": [
    "--silent",
    "--Force"
  ],
  "Manikins": [
    {
      "Type": "Vivax Adult/Junior/Baby Trax",
      "Variant_ID": {
        "Value": 43,
        "Description": "Vivax Junior"
      },
      "SerialNumber": "A000000001",
      "Firmware_Version_Current": "2.0.1.77",
      "Firmware_Version_Expected": "3.1.0.1234",
      "Compression_Count": 1000,
      "Ventilation_Count": -1,
      "CAN_Module_Info": [
        "Node 2 App=1.0.0 Expect=2.0.0",
        "Node 3 App=2.3.1"
      ],
      "CAN_Modules_Update_Needed": true,
      "CAN_Module_Operations": [
        "Node 2 updated"
      ],
      "Manikin_Result": {
        "Value": 0,
        "Description": "Upgrade success"
      }
    },
    {
      "Type": "Not compatible",
      "Variant_ID": {
        "Value": 255,
        "Description": "Unknown"
      },
      "SerialNumber": "",
      "Firmware_Version_Current": "1.0.0.1",
      "Firmware_Version_Expected": "N/A",
      "Compression_Count": 0,
      "Ventilation_Count": 0,
      "CAN_Module_Info": [],
      "CAN_Modules_Update_Needed": false,
      "CAN_Module_Operations": [],
      "Manikin_Result": {
        "Value": 3,
        "Description": "Upgrade cancelled"
      }
    }
  ],
  "ManikinsInDfU": {
    "Count": 0
  },
  "ManikinsOccupied": {
    "Count": 1
  },
  "Application_Result": {
    "Value": 0,
    "Description": "Upgrade success"
  }
}
)json"));
}

// Every control character is escaped, so that JSON parsers accept the whole report; other
// bytes (UTF-8, DEL, the solidus) go out unchanged.
TEST(ReportText, EscapesEveryControlCharacter) {
    ResultReport report;
    std::string command = "q\" b\\ \b\f\n\r\t n";
    // The zero byte is added as a single character, because appending a literal that contained it
    // would stop there and lose the rest.
    command += '\0';
    command += "x / \x01\x1f\x1b \xc3\xa9 \x7f";
    report.addCommand(command);
    ManikinInfo manikin;
    // Split for the same reason as any hex escape followed by digits: the "0001" must not become
    // part of the escape.
    manikin.serialNumber =
        "SN\x02"
        "0001\x1b";
    report.addManikinsArray();
    report.addManikin(manikin, std::nullopt);
    const std::string text = report.text();
    const std::string expected =
        "    \"q\\\" b\\\\ \\b\\f\\n\\r\\t n\\u0000x / \\u0001\\u001f\\u001b \xc3\xa9 \x7f\"\r\r\n";
    // The search runs from the key to the closing bracket, so it also proves that the command is
    // the one element of the list.
    EXPECT_NE(text.find("\"Commands\": [\r\r\n" + expected + "  ]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"SerialNumber\": \"SN\\u00020001\\u001b\",\r\r\n"), std::string::npos) << text;
    const ReportJson parsed = ReportJson::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    // Reading the values back covers what the text comparison cannot: that a parser turns every
    // escape into the byte it came from, the zero byte included.
    EXPECT_EQ(parsed["Commands"][0], command);
    EXPECT_EQ(parsed["Manikins"][0]["SerialNumber"], manikin.serialNumber);
}

TEST(ReportText, UnknownCodesAndBigNumbers) {
    // Codes on either side of the known range give a text instead of failing.
    EXPECT_EQ(resultDescription(10), "Unknown");
    EXPECT_EQ(resultDescription(-1), "Unknown");
    ResultReport report;
    // 4294967295 is the largest 32-bit unsigned value; held in a signed int, the occupied count
    // would print as -1. The DFU count is signed, and a negative one is written unchanged.
    report.setClosingCounts(-3, 4294967295u, 2);
    EXPECT_NE(report.text().find("\"Count\": 4294967295\r\r\n"), std::string::npos);
    EXPECT_NE(report.text().find("\"Count\": -3\r\r\n"), std::string::npos);
}

// Eight current-generation manikins with long CAN output: far beyond 16 KiB, all kept.
TEST(ReportText, KeepsEverythingOfEightManikinsWithLongCanOutput) {
    ResultReport report;
    report.addManikinsArray();
    for (int m = 0; m < 8; ++m) {
        ManikinInfo manikin = currentGeneration();
        manikin.portPath = "/dev/ttyACM" + std::to_string(m);
        const std::size_t index = report.addManikin(manikin, "3.1.0.1234");
        for (int line = 0; line < 200; ++line) {
            report.addCanModuleInfo(index, "manikin " + std::to_string(m) + " line " + std::to_string(line) +
                                               " Node 2 App=1.0.0 Lib=1.0.0 Expect=2.0.0");
        }
        report.finishManikinListing(index, true, 5);
    }
    report.setClosingCounts(0, 0, 5);
    std::string text = report.text();
    // A lower bound: 8 manikins with 200 lines of at least 40 characters make 64000, nearly four
    // times 16 KiB. If the lines were shortened below that, the test would no longer prove much.
    ASSERT_GT(text.size(), 8u * 200u * 40u);
    text = replaceAll(text, "\r", "");
    const ReportJson reread = ReportJson::parse(text);
    // Comparing with the document in memory catches a loss anywhere in the text, not only in the
    // last line checked below.
    EXPECT_EQ(reread, report.document());
    EXPECT_EQ(reread["Manikins"].size(), 8u);
    EXPECT_EQ(reread["Manikins"][7]["CAN_Module_Info"][199],
              "manikin 7 line 199 Node 2 App=1.0.0 Lib=1.0.0 Expect=2.0.0");
}

}  // namespace
}  // namespace vardex
