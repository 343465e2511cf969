// The argument fuzzer's seeds stay command lines nodeflash really gives the tool: each
// prepares its command without a refusal.
#include <gtest/gtest.h>

#include <sstream>

#include "ArgumentMap.h"
#include "CommandDispatch.h"
#include "fuzz_seeds.h"

namespace {

TEST(FuzzSeeds, CommandLinesPrepareACommand) {
    const auto seeds = vardex::fuzz_seeds::read("cmd-busmate/fuzz/seeds/fuzz_cmd_busmate_arguments");
    ASSERT_FALSE(seeds.empty());
    for (const auto& [name, bytes] : seeds) {
        std::vector<std::string> arguments;
        std::istringstream in(vardex::fuzz_seeds::text(bytes));
        for (std::string field; std::getline(in, field, '\0');) arguments.push_back(field);
        ArgumentMap map(arguments);
        std::ostringstream errors;
        EXPECT_TRUE(prepareCommand(map, errors).has_value()) << name;
        EXPECT_EQ(errors.str(), "") << name;
    }
}

}  // namespace
