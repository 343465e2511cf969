/*
 * Fixes the bytes that command elements append to a message, the kind codes they report, and the
 * recycling of elements through ElementPool. An element is given a value by its setter and then
 * writes itself to the end of a byte vector. Pooled elements must come back blank, since the same
 * object serves one message after another.
 */
#include <gtest/gtest.h>

#include "bls2010/CommandElements.h"
#include "bls2010/ElementPool.h"
#include "bls2010/MessageElements.h"

namespace bls_2010 {
namespace {

TEST(CommandElements, WireForms) {
    GenericNumericElement numeric32;
    numeric32.setLong(70000);
    ChannelsElement channels;
    // Written low byte first: 0x1234 becomes 0x34, 0x12.
    channels.set(0x1234);
    GenericNumericElement numericByte;
    // Only the low byte is kept, so 0x1FF goes out as 0xFF. This call also fixes the tag.
    numericByte.setByte(0x1FF);
    numericByte.setLong(5);  // another tag: ignored
    GenericNumericElement numericBool;
    numericBool.setBool(42);
    MfgTestElement mfg;
    mfg.set({1, 2, 3});
    SerialNumberElement serial;
    serial.set("AB");
    // This element and the next are never set, and both then write 0xFF.
    LifetimeItemTypeElement itemType;
    WaveInfoElement waveInfo;

    struct Case {
        // A reference, so the elements above must outlive the table.
        const CommandElement& element;
        Bytes bytes;
    };
    const Case cases[] = {
        {numeric32, {0x70, 0x11, 0x00, 0x00}},
        {channels, {0x34, 0x12}},
        {numericByte, {0xFF}},
        {numericBool, {0x01}},
        {mfg, {1, 2, 3}},
        {serial, {'A', 'B'}},
        {itemType, {0xFF}},
        {waveInfo, {0xFF}},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(c.element.appendTo(out), 0);
        EXPECT_EQ(out, c.bytes) << "kind " << c.element.kind();
    }
    // Without a tag there is no width to write, so appendTo fails and leaves the output untouched.
    GenericNumericElement untagged;
    Bytes out;
    EXPECT_EQ(untagged.appendTo(out), -1);
    EXPECT_TRUE(out.empty());
}

TEST(CommandElements, KindCodes) {
    // Network name and pass phrase share code 14, so the kind alone cannot tell them apart.
    EXPECT_EQ(WiFiSSIDElement().kind(), 14);
    EXPECT_EQ(WiFiPassPhraseElement().kind(), 14);
    EXPECT_EQ(BusmateElement().kind(), 19);
    EXPECT_EQ(GuidelinesElement().kind(), 6);
    EXPECT_EQ(RelativeDepthElement().kind(), 10);
    EXPECT_EQ(UtilityElement().kind(), 11);
}

TEST(ElementPool, ReturnedElementsAreReusedAtTheirEmptyValue) {
    ElementPool pool;
    auto numeric = pool.take<GenericNumericElement>();
    numeric->setByte(9);
    GenericNumericElement* address = numeric.get();
    // Counted beforehand because the pool may already hold spares; only the increase by one
    // matters.
    const std::size_t spares = pool.spareCount<GenericNumericElement>();
    pool.give(std::unique_ptr<CommandElement>(std::move(numeric)));
    EXPECT_EQ(pool.spareCount<GenericNumericElement>(), spares + 1);
    // The element given back last is handed out next, with tag and value cleared, so the old 9
    // cannot reach another message.
    auto again = pool.take<GenericNumericElement>();
    EXPECT_EQ(again.get(), address);
    EXPECT_EQ(again->tag(), GenericNumericElement::Tag::None);
    EXPECT_EQ(again->value(), 0u);
}

}  // namespace
}  // namespace bls_2010
