// The fuzz targets' seeds stay what the tool prints and what nodeflash is given: each
// document decodes as the record its name says, each command line parses.
#include <gtest/gtest.h>

#include <sstream>

#include "FwFileHeader.h"
#include "Options.h"
#include "ToolRecords.h"
#include "fuzz_seeds.h"

namespace nodeflash {
namespace {

using vardex::fuzz_seeds::read;
using vardex::fuzz_seeds::text;

bool startsWith(const std::string& name, const std::string& prefix) { return name.rfind(prefix, 0) == 0; }

TEST(FuzzSeeds, ToolAnswersDecodeAsTheRecordTheirNameSays) {
    const auto seeds = read("nodeflash/fuzz/seeds/fuzz_nodeflash_tool_answers");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        const std::string document = text(bytes);
        if (startsWith(name, "discover")) {
            EXPECT_TRUE(decodeDevices(document)) << name;
        } else if (startsWith(name, "version")) {
            const auto responses = decodeResponses(document);
            ASSERT_TRUE(responses) << name;
            EXPECT_TRUE(responses->hasElement) << name;
        } else if (startsWith(name, "config")) {
            const auto memory = decodeMemoryResponses(document);
            ASSERT_TRUE(memory) << name;
            EXPECT_TRUE(memory->value) << name;
        } else if (startsWith(name, "enter")) {
            const auto entered = decodeEnterResult(document);
            ASSERT_TRUE(entered) << name;
            EXPECT_FALSE(entered->request.empty()) << name;
        } else if (startsWith(name, "update")) {
            std::istringstream lines(document);
            int last = 0;
            for (std::string line; std::getline(lines, line);) last = std::max(last, decodeProgress(line));
            EXPECT_EQ(last, 100) << name;
        } else if (startsWith(name, "firmware")) {
            EXPECT_TRUE(FwFileHeader::parse(bytes)) << name;
        } else {
            ADD_FAILURE() << name << ": a seed whose name says no record";
        }
    }
}

TEST(FuzzSeeds, CommandLinesParseAsOptions) {
    const auto seeds = read("nodeflash/fuzz/seeds/fuzz_nodeflash_options");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        std::vector<std::string> fields;
        std::istringstream in(text(bytes));
        for (std::string field; std::getline(in, field, '\0');) fields.push_back(field);
        const std::vector<std::string_view> arguments(fields.begin(), fields.end());
        const ParseOutcome outcome = parseOptions(arguments);
        ASSERT_TRUE(std::holds_alternative<Options>(outcome)) << name;
        EXPECT_TRUE(std::get<Options>(outcome).hasPort()) << name;
    }
}

}  // namespace
}  // namespace nodeflash
