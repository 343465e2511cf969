// Which discovery answers count as duplicates.
#include <gtest/gtest.h>

#include "DuplicateCheck.h"

using namespace NV_CAN;

namespace {

// Turns the records into tuples, which compare by value and let a failed check print all three
// fields.
std::vector<std::tuple<int, uint32_t, uint32_t>> pairs(const std::vector<DuplicateRecord>& records) {
    std::vector<std::tuple<int, uint32_t, uint32_t>> result;
    for (const DuplicateRecord& record : records) {
        result.emplace_back(record.node, record.firstExtendedId, record.secondExtendedId);
    }
    return result;
}

}  // namespace

TEST(DuplicateCheck, AdjacentAnswersWithOneNodeIdArePaired) {
    using Pairs = std::vector<std::tuple<int, uint32_t, uint32_t>>;
    // Neighbours are taken after ordering by node and identifier, not as received: node 5 between
    // the two answers of node 3 does not part them. Three answers of one node give two records,
    // 0x10 with 0x20 and 0x20 with 0x30, not all three combinations.
    const struct {
        std::vector<DiscoveryAnswer> answers;
        Pairs expected;
    } cases[] = {
        {{{3, 0x100}, {5, 0x200}, {3, 0x300}}, {{3, 0x100, 0x300}}},
        {{{4, 0x30}, {4, 0x10}, {4, 0x20}}, {{4, 0x10, 0x20}, {4, 0x20, 0x30}}},
        {{{7, 0x700}, {7, 0x700}}, {{7, 0x700, 0x700}}},  // one node that answered both discoveries
        {{{1, 0x1}, {2, 0x2}}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pairs(findDuplicates(c.answers)), c.expected);
    }
}
