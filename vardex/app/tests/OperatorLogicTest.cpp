#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vardex/app/ManikinSelectionModel.h"
#include "vardex/app/SerialNumberRule.h"
#include "vardex/testing/OrchestrationFakes.h"

namespace vardex {
namespace {

using namespace vardex::testing;
using ::testing::ElementsAre;

// The ten characters split 3-2-2-3: "1614719001" is product 161, week 47, year 19, sequence 001.
// Dates compare by year before week, so for product 161 week 46 of 2019 is too early while week 1
// of 2020 passes.
TEST(SerialNumber, EveryProductAndDateOfTheTable) {
    struct Case {
        std::int32_t variant;
        std::string serial;
        bool possible;
    };
    // Product, week, year, sequence; the current year is 2026.
    const std::vector<Case> cases{
        {38, "1614719001", true},
        {38, "1614619001", false},
        {38, "1610120001", true},
        {38, "1624719001", true},
        {38, "1624618001", false},
        {38, "1634320001", true},
        {38, "1634220001", false},
        {38, "1630121001", true},
        {39, "1712218001", true},
        {39, "1712118001", false},
        {39, "1710119001", true},
        {39, "1722118001", true},
        {39, "1722018001", false},
        {39, "1742118001", true},
        {39, "1732418001", true},
        {39, "1732318001", false},
        {39, "1775018001", true},
        {39, "1774918001", false},
        {39, "1785018001", true},
        {39, "1780119001", true},
        {39, "1752118001", false},
        {39, "1762118001", false},
        {43, "1812118001", true},
        {43, "1812018001", false},
        {43, "1815321001", true},
        {43, "1825321001", true},
        {43, "1825320001", false},
        {43, "1820121001", true},
        // Products of other variants, unknown variants.
        {38, "1712118001", false},
        {43, "1614719001", false},
        {40, "1812118001", false},
        {255, "1812118001", false},
        // Week and sequence bounds.
        {43, "1815421001", false},
        {43, "1810021001", false},
        {43, "1815321000", false},
        {43, "1815321999", true},
        // Length and printable characters.
        {43, "181212000", false},
        {43, "18121200011", false},
        {43, "18121\t0001", false},
        // Slices read as numbers from their start: " 1" is 1, "2x" is 2.
        {43, "181 121001", true},
        {43, "18121 21001", false},
        {43, "1812121 01", true},
        // Years after the current one.
        {43, "1812126001", true},
        {43, "1812127001", false},
        {43, "1812199001", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPossibleSerialNumber(c.serial, c.variant, 2026), c.possible) << c.variant << " " << c.serial;
    }
}

// The last allowed year is the caller's, inclusive: year 21 passes for 2021 and fails for 2020.
// With no current year the answer is false, even for "1812118001", which the table above accepts
// for 2026.
TEST(SerialNumber, TheCurrentYearBounds) {
    EXPECT_TRUE(isPossibleSerialNumber("1822121001", 43, 2021));
    EXPECT_FALSE(isPossibleSerialNumber("1822121001", 43, 2020));
    EXPECT_FALSE(isPossibleSerialNumber("1812118001", 43, std::nullopt));
}

// What the entry keeps of a change, typed or pasted, in both operators' windows.
TEST(SerialNumber, TheEntryKeepsDigitsAndEmptiesPastTen) {
    struct Case {
        const char* before;
        const char* text;
        const char* held;
    };
    const Case cases[] = {
        {"", "172", "172"},
        {"17", "172a4", "17"},
        {"17", "17 ", "17"},
        {"172211800", "1722118001", "1722118001"},
        {"1722118001", "17221180015", ""},
        {"", "1722118a015", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serialEntryText(c.before, c.text), c.held) << c.before << " -> " << c.text;
    }
    // Ten characters of which one takes two bytes: not too long, but not digits either.
    EXPECT_EQ(serialEntryText("17",
                              "17221180\xC3\xA9"
                              "1"),
              "17");
}

// Member order matters: manikins takes the log, selection is built over manikins and model over
// selection, so each has to be declared after what it uses.
class SelectionModel : public ::testing::Test {
protected:
    SelectionModel() {
        ManikinInfo legacy;
        legacy.variantId = 40;
        legacy.modelName = "Vivax Adult Trax (legacy)";
        legacy.firmwareVersion = "1.0.0.1";
        legacy.serialNumber = "0000000000";
        legacy.compressionCount = -1;
        legacy.ventilationCount = 12;
        legacy.portPath = "/dev/ttyACM0";
        ManikinInfo current = legacy;
        current.variantId = 43;
        current.modelName = "Vivax Adult/Junior/Baby Trax";
        current.modelSuffix = " (Error)";
        current.portPath = "/dev/ttyACM1";
        // The members already exist when this body runs, so the model has to pick up a list that
        // is filled after its construction.
        manikins.scans = {Scan{2, {legacy, current}}};
        manikins.discoverPorts();
        manikins.identifyManikins();
    }
    EventLog log;
    FakeManikins manikins{log};
    ManikinSelection selection = ManikinSelection::over(manikins, "2.0.0.5", "2.1.0.6", "3.1.0.1234");
    ManikinSelectionModel model{selection};
};

TEST_F(SelectionModel, RowsAndVersionLines) {
    EXPECT_THAT(
        model.rows(),
        ElementsAre(
            ManikinSelectionModel::Row{"Vivax Adult Trax (legacy)", "1.0.0.1", "0000000000", "-1", "12"},
            ManikinSelectionModel::Row{"Vivax Adult/Junior/Baby Trax (Error)", "1.0.0.1", "0000000000", "-1", "12"}));
    EXPECT_THAT(model.versionLines(), ElementsAre("Update Vivax Adult (legacy) to:             2.0.0.5",
                                                  "Update Vivax Adult/Junior/Baby to:      3.1.0.1234",
                                                  "Update Vivax Baby (legacy) to:             2.1.0.6"));
    std::vector<std::pair<std::string, std::string>> parts;
    for (const std::string& line : model.versionLines()) {
        const ManikinSelectionModel::VersionLineParts split = ManikinSelectionModel::partsOf(line);
        parts.emplace_back(split.label, split.version);
    }
    EXPECT_THAT(parts,
                ElementsAre(std::pair<std::string, std::string>{"Update Vivax Adult (legacy) to:", "2.0.0.5"},
                            std::pair<std::string, std::string>{"Update Vivax Adult/Junior/Baby to:", "3.1.0.1234"},
                            std::pair<std::string, std::string>{"Update Vivax Baby (legacy) to:", "2.1.0.6"}));
    // A version with a colon of its own stays whole; no version at all is an empty one.
    EXPECT_EQ(ManikinSelectionModel::partsOf("Update Vivax Baby (legacy) to:   v:2").version, "v:2");
    EXPECT_EQ(ManikinSelectionModel::partsOf("Update Vivax Baby (legacy) to:             ").version, "");
    // A text wider than its column widens it, the room taken from the column with the most
    // to spare over its own widest text (here "S/N"); the list keeps its width.
    EXPECT_EQ(ManikinSelectionModel::columnWidthsFor({150, 70, 62, 72, 60}, 14),
              (std::array<int, 5>{170, 90, 84, 86, 80}));
    EXPECT_EQ(ManikinSelectionModel::columnWidthsFor({150, 70, 62, 60, 60}, 14), ManikinSelectionModel::columnWidths());
    // Titles too wide for the list: each keeps its own width, none is cut.
    EXPECT_EQ(ManikinSelectionModel::columnWidthsFor({200, 200, 200, 200, 200}, 14),
              (std::array<int, 5>{214, 214, 214, 214, 214}));
}

// rowStateChanged tells whether a serial number must be asked for. Both rows carry the same
// number, so the number alone does not decide it.
TEST_F(SelectionModel, SelectingEnablesUpdateAndOnlyCurrentGenerationAsksForRepair) {
    EXPECT_FALSE(model.updateEnabled());
    EXPECT_FALSE(model.rowStateChanged(0, true));
    EXPECT_TRUE(model.updateEnabled());
    EXPECT_EQ(model.selectedIndex(), 0);
    EXPECT_FALSE(model.rowStateChanged(0, false));
    EXPECT_FALSE(model.updateEnabled());
    EXPECT_EQ(model.selectedIndex(), -1);
    // Asked every time the row is selected, until a number is written.
    EXPECT_TRUE(model.rowStateChanged(1, true));
    EXPECT_TRUE(model.rowStateChanged(1, true));
    EXPECT_EQ(model.selectedVariant(), 43);
    EXPECT_TRUE(model.writeSerialNumber("1812118001"));
    EXPECT_THAT(log, ElementsAre("serial /dev/ttyACM1 1812118001"));
    // The row shows the new number without another scan, and selecting it again no longer asks.
    EXPECT_EQ(model.rows()[1][2], "1812118001");
    EXPECT_FALSE(model.rowStateChanged(1, true));
    EXPECT_TRUE(model.updateEnabled());
}

}  // namespace
}  // namespace vardex
