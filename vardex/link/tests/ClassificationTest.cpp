/*
 * Checks classifyManikin against a table of device types and variant codes, comparing whole
 * records.
 */
#include "vardex/link/Classification.h"

#include <gtest/gtest.h>

namespace vardex {
namespace {

TEST(Classification, EveryRow) {
    struct Row {
        int deviceType;
        int variant;
        const char* modelName;
        const char* suffix;
        int variantId;
    };
    // A variant counts only together with its device type: 39 is accepted for type 16 but gives
    // "Not compatible" and 255 for type 17. Types 20 and 0 give the current model name with the "
    // (Error)" suffix.
    const Row rows[] = {
        {16, 40, "Vivax Adult Trax (legacy)", "", 40},
        {16, 42, "Vivax Adult Trax (legacy)", "", 42},
        {16, 39, "Vivax Adult/Junior/Baby Trax", "", 39},
        {17, 41, "Vivax Baby Trax (legacy)", "", 41},
        {17, 38, "Vivax Adult/Junior/Baby Trax", "", 38},
        {18, 43, "Vivax Adult/Junior/Baby Trax", "", 43},
        {17, 39, "Not compatible", "", 255},
        {18, 255, "Not compatible", "", 255},
        {16, 43, "Not compatible", "", 255},
        {20, 40, "Vivax Adult/Junior/Baby Trax", " (Error)", 255},
        {0, 255, "Vivax Adult/Junior/Baby Trax", " (Error)", 255},
    };
    for (const Row& row : rows) {
        ManikinInfo info = classifyManikin(row.deviceType, row.variant, "3.1.0.1234");
        // Fields not set below keep their defaults, so the test also fails if classification
        // touches the serial number, counts or port.
        ManikinInfo expected;
        expected.modelName = row.modelName;
        expected.modelSuffix = row.suffix;
        expected.variantId = row.variantId;
        expected.firmwareVersion = "3.1.0.1234";
        EXPECT_EQ(info, expected) << row.deviceType << "/" << row.variant;
    }
}

}  // namespace
}  // namespace vardex
