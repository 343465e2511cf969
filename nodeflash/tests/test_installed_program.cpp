// The installed program without a bench: the runs that never start the tool.
#include <gtest/gtest.h>

#include <regex>

#include "BuildInfo.h"
#include "InstalledLayout.h"

namespace nodeflash {
namespace {

using namespace testing;

const std::string kTitle = "Vivax manikins CAN module updater\n";

TEST(NodeflashInstalled, NoOptionsAndVersionPrintTitleAndBuildLine) {
    InstalledLayout layout_;
    const std::string head = kTitle + buildLine(buildInfo());
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"-v"}, std::vector<std::string>{"-v", "-p", "3"}}) {
        const ProgramRun run = layout_.run(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.standardOutput, head);
        EXPECT_EQ(run.standardError, "");
    }
    EXPECT_TRUE(std::regex_match(buildInfo().revision, std::regex("[0-9a-f]{40}")));
    const ProgramRun malformed = layout_.run({"-p"});
    EXPECT_EQ(malformed.status, 2);
    EXPECT_EQ(malformed.standardOutput, kTitle);
}

}  // namespace
}  // namespace nodeflash
