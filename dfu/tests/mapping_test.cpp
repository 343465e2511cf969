/*
 * Checks parseMapping, which turns the memory description in a DFU interface string into a list of
 * sectors. Good strings are compared with sectors expanded from short groups, so that the expected
 * values stay readable; malformed ones need only be refused.
 */
#include <gtest/gtest.h>

#include "dfu/mapping.h"

namespace dfu {
namespace {

// A run of equal sectors in plain numbers. In type, bit 0 stands for readable, bit 1 for erasable
// and bit 2 for writeable, so the letter g is 7, e is 5 and a is 1.
struct Group {
    size_t count;
    uint32_t firstAddress;
    uint32_t size;
    uint8_t type;
};

struct GoodCase {
    const char* text;
    std::string name;
    std::vector<Group> groups;
};

// Places the sectors of a group end to end: four of 16384 bytes from 0x08000000 start at
// 0x08000000, 0x08004000, 0x08008000 and 0x0800C000. Groups do not continue from one another here,
// so each needs its own first address.
std::vector<MappingSector> expand(const std::vector<Group>& groups) {
    std::vector<MappingSector> sectors;
    for (const Group& group : groups) {
        for (size_t i = 0; i < group.count; ++i) {
            sectors.push_back({static_cast<uint32_t>(group.firstAddress + i * group.size), group.size, group.type});
        }
    }
    return sectors;
}

TEST(Mapping, ParsesRealLookingInterfaceStrings) {
    // Counts and sizes are decimal, addresses hexadecimal. The size unit may be K, M, B or a
    // space, the last two meaning bytes. Spaces at the end of a name are part of it, a second
    // address starts a new area, and a comma at the very end is accepted.
    const std::vector<GoodCase> cases = {
        {"@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg",
         "Internal Flash  ",
         {{4, 0x08000000, 16384, 7}, {1, 0x08010000, 65536, 7}, {7, 0x08020000, 131072, 7}}},
        {"@Option Bytes  /0x1FFFC000/01*016 e", "Option Bytes  ", {{1, 0x1FFFC000, 16, 5}}},
        {"@OTP Memory /0x1FFF7800/01*512 e,01*016 e", "OTP Memory ", {{1, 0x1FFF7800, 512, 5}, {1, 0x1FFF7A00, 16, 5}}},
        {"@Device Feature/0xFFFF0000/01*004 e", "Device Feature", {{1, 0xFFFF0000, 4, 5}}},
        {"@Internal Flash   /0x08000000/064*0002Kg", "Internal Flash   ", {{64, 0x08000000, 2048, 7}}},
        {"@Two/0x08000000/02*001Ka/0x20000000/01*001Mg,",
         "Two",
         {{2, 0x08000000, 1024, 1}, {1, 0x20000000, 1048576, 7}}},
        {"@Bytes/0x0/3*100Bc", "Bytes", {{3, 0, 100, 3}}},
    };
    for (const GoodCase& c : cases) {
        // A setting other than 0 shows that the number is carried over and not just left at zero.
        const Result<MappingEntry> entry = parseMapping(c.text, 3);
        ASSERT_TRUE(entry.ok()) << c.text;
        EXPECT_EQ(entry->alternate, 3);
        EXPECT_EQ(entry->name, c.name) << c.text;
        EXPECT_EQ(entry->sectors, expand(c.groups)) << c.text;
    }
}

TEST(Mapping, RefusesMalformedStrings) {
    // The limits go beyond the grammar. Two sectors of 64K from 0xFFFF0000 would put the second
    // past 32 bits, while 99999999 sectors of one byte would fit the address space and are refused
    // for their number.
    const std::vector<std::string> bad = {
        "",
        "Internal Flash/0x08000000/04*016Kg",  // no @
        "@Internal Flash",                     // no address
        "@F/0x08000000/",                      // no sectors
        "@F/0x08000000/04*016Kh",              // type letter out of range
        "@F/0x08000000/04*016K",               // no type letter
        "@F/0x08000000/0*016Kg",               // no sectors in the group
        "@F/0x08000000/04*000Kg",              // empty sectors
        "@F/0xZZ/04*016Kg",                    // address not hexadecimal
        "@F/0x08000000/04x016Kg",              // no star
        "@F/0xFFFF0000/02*064Kg",              // runs past the end of the address space
        "@F/0x0/99999999*001 g",               // absurd sector count
        "@F/0x0/01*99999999Mg",                // absurd sector size
        "@" + std::string(300, 'N') + "/0x0/01*001Kg",
    };
    for (const std::string& text : bad) {
        EXPECT_FALSE(parseMapping(text, 0).ok()) << text;
    }
}

}  // namespace
}  // namespace dfu
