// The installed program without a bench: the runs that never start the tool.
#include <gtest/gtest.h>

#include <regex>

#include "BuildInfo.h"
#include "InstalledLayout.h"

namespace nodeflash {
namespace {

using namespace testing;

const std::string kTitle = "Vivax manikins CAN module updater\n";

// The title and the build line: toolchain, 40-digit revision and build time.
const std::regex kHead("Vivax manikins CAN module updater\nBuilt using " + buildInfo().toolchain +
                       " from sha1 [0-9a-f]{40} at [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC\n");

TEST(NodeflashInstalled, NoOptionsAndVersionPrintTitleAndBuildLine) {
    InstalledLayout layout;
    std::string first;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"-v"}, std::vector<std::string>{"-v", "-p", "3"}}) {
        const ProgramRun run = layout.run(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(std::regex_match(run.standardOutput, kHead)) << run.standardOutput;
        EXPECT_EQ(run.standardOutput, first.empty() ? run.standardOutput : first);
        EXPECT_EQ(run.standardError, "");
        first = run.standardOutput;
    }
    const ProgramRun malformed = layout.run({"-p"});
    EXPECT_EQ(malformed.status, 2);
    EXPECT_EQ(malformed.standardOutput, kTitle);
}

}  // namespace
}  // namespace nodeflash
