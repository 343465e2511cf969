/*
 * Reads a received message into a CMessage made of typed elements. parseCommand takes the id from
 * the first byte, finds its row in kRules, and lets readBody check the length and read the body
 * through a BodyReader. Positions count from the start of the message, and bodies begin at 4,
 * after the id and a 24-bit counter. Elements are added as they are read, so their order is fixed
 * by the shape, and a body that fails part way leaves the earlier ones in the command.
 */
#include "bls2010/CommandParser.h"

#include <algorithm>
#include <array>
#include <string>

#include "bls2010/LittleEndian.h"
#include "bls2010/ProtocolTables.h"

namespace bls_2010 {
namespace {

// How a receiver reads the body of each command id.
enum class Shape {
    Nothing,             // no body is read
    ReadModifyByte,      // RM at 4; RM 255: byte at 5
    Busmate,             // 4-byte number and count n at 4-8, then n bytes
    ExactWaveInfo,       // exactly 5 bytes, wave info at 4
    ExactByte,           // exactly 5 bytes, byte at 4
    LifetimeCount,       // RM at 4, item type at 5
    SerialNumber,        // exactly 14 bytes, text at 4-13
    Guidelines,          // command 22
    Channels,            // RM at 4; RM 255: 16-bit value at 5-6
    ReadModifyTwoBytes,  // RM at 4; RM 255: bytes at 5 and 6
    Byte,                // at least 5 bytes, byte at 4
    OptionalByte,        // byte at 4, or 1 when absent
    TwoBytes,            // bytes at 4 and 5
    WiFiSettings,        // command 53
    DeviceName,          // RM at 4; RM 255: text from 5
    EventText,           // text from 4
    ReadModifyLong,      // RM at 4; RM 255: 32-bit value at 5-8
    ConfirmedByte,       // exactly 6 bytes, byte at 5
    ReadModifyByteFlag,  // RM at 4; RM 255: byte at 5, byte at 6 or 0
    MfgTest,             // exactly 7 bytes, three bytes at 4-6
};

// Ties a command id to the shape of its body. Ids may share a shape, but each non-zero error
// belongs to one id, so the result tells which command was malformed.
struct CommandRule {
    std::uint8_t id;
    Shape shape;
    int error;  // when the body breaks the rule
};

// The search stops at the first match, so an id should appear once. Error 0 goes with Nothing and
// OptionalByte, the shapes that cannot fail, and is therefore never returned. The array size must
// follow the number of rows: too small does not compile, and too large adds zeroed rows.
constexpr std::array<CommandRule, 41> kRules{{
    {0, Shape::Nothing, 0},
    {1, Shape::ReadModifyByte, -48},
    {2, Shape::Busmate, -49},
    {3, Shape::ReadModifyByte, -47},
    {4, Shape::Nothing, 0},
    {5, Shape::Nothing, 0},
    {7, Shape::Nothing, 0},
    {8, Shape::ExactWaveInfo, -9},
    {9, Shape::Nothing, 0},
    {10, Shape::Nothing, 0},
    {11, Shape::ReadModifyByte, -50},
    {14, Shape::ExactByte, -22},
    {15, Shape::ExactByte, -23},
    {16, Shape::LifetimeCount, -10},
    {17, Shape::Nothing, 0},
    {18, Shape::SerialNumber, -12},
    {21, Shape::Nothing, 0},
    {22, Shape::Guidelines, -16},
    {24, Shape::Channels, -18},
    {39, Shape::ExactByte, -35},
    {40, Shape::ReadModifyTwoBytes, -36},
    {41, Shape::Byte, -37},
    {42, Shape::OptionalByte, 0},
    {43, Shape::Byte, -39},
    {45, Shape::Nothing, 0},
    {49, Shape::TwoBytes, -40},
    {51, Shape::ReadModifyTwoBytes, -41},
    {53, Shape::WiFiSettings, -42},
    {55, Shape::ReadModifyByte, -43},
    {58, Shape::Nothing, 0},
    {59, Shape::Byte, -44},
    {61, Shape::Nothing, 0},
    {63, Shape::DeviceName, -45},
    {67, Shape::EventText, -46},
    {69, Shape::Nothing, 0},
    {71, Shape::ReadModifyLong, -51},
    {113, Shape::ConfirmedByte, -28},
    {116, Shape::ConfirmedByte, -29},
    {117, Shape::ReadModifyByteFlag, -30},
    {120, Shape::ReadModifyByte, -33},
    {125, Shape::MfgTest, -27},
}};

constexpr std::size_t kSerialNumberLength = 10;
constexpr std::size_t kGuidelinesIdLength = 25;
constexpr std::size_t kDeviceNameLimit = 32;
constexpr std::size_t kEventTextLimit = 64;
// In the order the texts arrive: network name, pass phrase, then the two addresses.
constexpr std::array<std::size_t, 4> kWiFiTextLimits{32, 64, 15, 15};

// Reads typed elements out of the body into the command.
class BodyReader {
public:
    BodyReader(std::span<const std::uint8_t> message, CMessage& into) : m_(message), into_(into) {}

    std::size_t size() const { return m_.size(); }
    // There is no bounds check here; readBody and its helpers compare the size before they read a
    // position.
    std::uint8_t at(std::size_t position) const { return m_[position]; }

    std::uint8_t readModify(std::size_t position) {
        // The byte is recorded whatever its value and also returned, so that the caller can decide
        // whether a value follows it.
        into_.add<ReadModifyElement>().set(m_[position]);
        return m_[position];
    }
    void byte(std::size_t position) { into_.add<GenericNumericElement>().setByte(m_[position]); }
    void fixedByte(std::uint8_t value) { into_.add<GenericNumericElement>().setByte(value); }
    // Needs four bytes from `position`. setLong then keeps the low 16 bits, so 45 23 01 00 is
    // stored as 0x2345.
    void longValue(std::size_t position) { into_.add<GenericNumericElement>().setLong(readLe32(&m_[position])); }

    template <class E>
    void text(std::size_t from, std::size_t to) {
        into_.add<E>().set(std::string(m_.begin() + static_cast<long>(from), m_.begin() + static_cast<long>(to)));
    }
    // A text ended by a zero byte, at most `limit` characters and never past the end.
    // Returns where the next field starts.
    template <class E>
    std::size_t zeroEndedText(std::size_t from, std::size_t limit) {
        // An earlier text may have used up the message; the clamp makes the remaining texts empty.
        from = std::min(from, m_.size());
        const std::size_t end = std::min(m_.size(), from + limit);
        std::size_t stop = from;
        while (stop < end && m_[stop] != 0) {
            ++stop;
        }
        text<E>(from, stop);
        // A closing zero is stepped over. In a 14-byte message with 61 62 00 00 from position 10,
        // the text is "ab" and the next field starts at 13. When the limit stops the text and no
        // zero follows, the next field starts right at the following character.
        return stop < m_.size() && m_[stop] == 0 ? stop + 1 : stop;
    }

    CMessage& command() { return into_; }

private:
    std::span<const std::uint8_t> m_;
    CMessage& into_;
};

int readBusmate(BodyReader& body) {
    if (body.size() < 9) {
        return -1;
    }
    // The count at position 8 sets the end. A count of 3 gives 12, so positions 4 to 11 are kept
    // as one text, with the number and the count included. Bytes after that are ignored.
    const std::size_t end = 9 + std::size_t{body.at(8)};
    if (body.size() < end) {
        return -1;
    }
    body.text<BusmateElement>(4, end);
    return 1;
}

int readGuidelines(BodyReader& body) {
    if (body.size() < 6) {
        return -1;
    }
    const std::uint8_t rm = body.readModify(4);
    // Read for every RM value and before the branches, so a block or a selected id is the third
    // element.
    body.byte(5);
    if (rm == ReadModifyElement::kModify) {
        if (body.size() < 54) {
            return -1;
        }
        std::array<std::uint8_t, GuidelinesBlock::kSize> block{};
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = body.at(GuidelinesBlock::kFirstPosition + i);
        }
        body.command().add<GuidelinesElement>().block() = GuidelinesBlock::fromWire(block.data());
        // Positions 54 and 55 are not read. A message of 54 or 55 bytes gets an empty id, and one
        // of 60 bytes gets an id of four characters.
        body.text<GuidelinesIdElement>(std::min<std::size_t>(56, body.size()), body.size());
    } else if (rm == ReadModifyElement::kSelect) {
        if (body.size() < 6 + kGuidelinesIdLength) {
            return -1;
        }
        // The id has a fixed width here, so at least 31 bytes are needed, and padding inside the
        // 25 characters stays in the text.
        body.text<GuidelinesIdElement>(6, 6 + kGuidelinesIdLength);
    }
    return 1;
}

int readWiFiSettings(BodyReader& body) {
    if (body.size() < 5) {
        return -1;
    }
    if (body.readModify(4) != ReadModifyElement::kModify) {
        return 1;
    }
    // Fourteen bytes cover the header, the RM byte, five single bytes and four texts of one zero
    // byte each. The check also makes the later look at position 10 valid.
    if (body.size() < 14) {
        return -1;
    }
    for (std::size_t position = 5; position <= 9; ++position) {
        body.byte(position);
    }
    std::size_t at = body.zeroEndedText<WiFiSSIDElement>(10, kWiFiTextLimits[0]);
    // An empty name makes the command fail, but only after the other texts have been read, so
    // their elements are present even then.
    const bool emptyName = body.at(10) == 0;
    at = body.zeroEndedText<WiFiPassPhraseElement>(at, kWiFiTextLimits[1]);
    at = body.zeroEndedText<WiFiIPAddressElement>(at, kWiFiTextLimits[2]);
    body.zeroEndedText<WiFiIPAddressElement>(at, kWiFiTextLimits[3]);
    return emptyName ? -1 : 1;
}

// 1 when the body follows the shape, -1 when it does not.
int readBody(Shape shape, BodyReader& body) {
    // Shapes with an optional value test the length twice: once for the RM byte, and again when RM
    // 255 announces a value. For command 1, five bytes with RM 0 are accepted, whereas five bytes
    // with RM 255 end in -48. With any RM other than 255 these shapes ignore what follows it.
    const std::size_t n = body.size();
    switch (shape) {
        case Shape::Nothing:
            return 1;
        case Shape::ReadModifyByte:
            if (n < 5) return -1;
            if (body.readModify(4) == ReadModifyElement::kModify) {
                if (n < 6) return -1;
                body.byte(5);
            }
            return 1;
        case Shape::Busmate:
            return readBusmate(body);
        case Shape::ExactWaveInfo:
            if (n != 5) return -1;
            body.command().add<WaveInfoElement>().set(body.at(4));
            return 1;
        case Shape::ExactByte:
            if (n != 5) return -1;
            body.byte(4);
            return 1;
        case Shape::LifetimeCount:
            if (n < 6) return -1;
            body.readModify(4);
            body.command().add<LifetimeItemTypeElement>().set(body.at(5));
            return 1;
        case Shape::SerialNumber:
            // The text has to fill all ten characters; a shorter or longer one is refused.
            if (n != 4 + kSerialNumberLength) return -1;
            body.text<SerialNumberElement>(4, 4 + kSerialNumberLength);
            return 1;
        case Shape::Guidelines:
            return readGuidelines(body);
        case Shape::Channels:
            if (n < 5) return -1;
            if (body.readModify(4) == ReadModifyElement::kModify) {
                if (n < 7) return -1;
                // The low byte comes first: 03 01 gives 259.
                body.command().add<ChannelsElement>().set(static_cast<std::uint16_t>(body.at(5) | (body.at(6) << 8)));
            }
            return 1;
        case Shape::ReadModifyTwoBytes:
            if (n < 5) return -1;
            if (body.readModify(4) == ReadModifyElement::kModify) {
                if (n < 7) return -1;
                body.byte(5);
                body.byte(6);
            }
            return 1;
        case Shape::Byte:
            if (n < 5) return -1;
            body.byte(4);
            return 1;
        case Shape::OptionalByte:
            if (n >= 5) {
                body.byte(4);
            } else {
                // A message without a body counts as the value 1, so the command carries one
                // number either way.
                body.fixedByte(1);
            }
            return 1;
        case Shape::TwoBytes:
            if (n < 6) return -1;
            body.byte(4);
            body.byte(5);
            return 1;
        case Shape::WiFiSettings:
            return readWiFiSettings(body);
        case Shape::DeviceName:
            if (n < 5) return -1;
            if (body.readModify(4) == ReadModifyElement::kModify) {
                // One byte after RM is required, but it may be the closing zero, which gives an
                // empty name.
                if (n < 6) return -1;
                body.zeroEndedText<DeviceNameElement>(5, kDeviceNameLimit);
            }
            return 1;
        case Shape::EventText:
            if (n < 5) return -1;
            // Characters after the first 64 are left out without an error.
            body.zeroEndedText<EventTextElement>(4, kEventTextLimit);
            return 1;
        case Shape::ReadModifyLong:
            if (n < 5) return -1;
            if (body.readModify(4) == ReadModifyElement::kModify) {
                if (n < 9) return -1;
                body.longValue(5);
            }
            return 1;
        case Shape::ConfirmedByte:
            if (n != 6) return -1;
            // Position 4 is stepped over; CMessage::serialise places a confirmation byte after the
            // header for the ids that need one.
            body.byte(5);
            return 1;
        case Shape::ReadModifyByteFlag:
            if (n < 5) return -1;
            if (body.readModify(4) == ReadModifyElement::kModify) {
                if (n < 6) return -1;
                body.byte(5);
                if (n >= 7) {
                    body.byte(6);
                } else {
                    // Filling in 0 gives both message lengths the same two numbers after the RM
                    // element.
                    body.fixedByte(0);
                }
            }
            return 1;
        case Shape::MfgTest:
            if (n != 7) return -1;
            body.command().add<MfgTestElement>().set({body.at(4), body.at(5), body.at(6)});
            return 1;
    }
    // Every listed shape returns above; this covers a value outside the enumeration.
    return -1;
}

}  // namespace

std::optional<int> parseCommand(std::span<const std::uint8_t> message, CMessage& into) {
    // The caller must pass at least four bytes, because the header is read without a length check.
    // Bit 7 is ignored, so 0x90 is command 16.
    const int id = message[0] & 0x7F;
    // Tested before the rules, so an unsupported command gets neither a header nor elements from
    // this call.
    if (isUnsupportedCommand(id)) {
        into.markUnsupported();
        return -2;
    }
    auto rule = std::find_if(kRules.begin(), kRules.end(), [id](const CommandRule& r) { return r.id == id; });
    if (rule == kRules.end()) {
        // No value means the id has no rule at all, as opposed to a negative result for a body
        // that does not fit. The command is left as it was.
        return std::nullopt;
    }
    // The lowest byte is the id, so the shift leaves the counter: 10 05 00 00 reads as 0x510 and
    // gives 5.
    into.setHeader(static_cast<std::uint8_t>(id), readLe32(message.data()) >> 8);
    BodyReader body(message, into);
    // The -1 from readBody stays internal and is replaced by the error of the command's own row.
    return readBody(rule->shape, body) == 1 ? 1 : rule->error;
}

}  // namespace bls_2010
