#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bls_2010 {

using Bytes = std::vector<std::uint8_t>;

// A typed part of a command body. Elements carry no tag or length on the wire.
class CommandElement {
public:
    virtual ~CommandElement() = default;
    virtual int kind() const = 0;
    virtual void reset() = 0;
    // Appends the element's wire bytes; -1 when it has nothing valid to write.
    virtual int appendTo(Bytes& out) const = 0;
};

// First body byte of a setting: read (query), modify (set) or, for command 22, select.
class ReadModifyElement final : public CommandElement {
public:
    static constexpr std::uint8_t kRead = 0;
    static constexpr std::uint8_t kSelect = 2;
    static constexpr std::uint8_t kModify = 255;

    int kind() const override { return 0; }
    void reset() override {}  // keeps its value: every builder sets it anyway
    int appendTo(Bytes& out) const override;
    void set(std::uint8_t value) { value_ = value; }
    std::uint8_t value() const { return value_; }

private:
    std::uint8_t value_ = kRead;
};

class ByteValueElement : public CommandElement {
public:
    explicit ByteValueElement(std::uint8_t emptyValue) : empty_(emptyValue), value_(emptyValue) {}
    void reset() override { value_ = empty_; }
    int appendTo(Bytes& out) const override;
    void set(std::uint8_t value) { value_ = value; }
    std::uint8_t value() const { return value_; }

private:
    std::uint8_t empty_;
    std::uint8_t value_;
};

class WaveInfoElement final : public ByteValueElement {
public:
    WaveInfoElement() : ByteValueElement(255) {}
    int kind() const override { return 1; }
};

// Which lifetime counter command 16 asks for.
class LifetimeItemTypeElement final : public ByteValueElement {
public:
    static constexpr std::uint8_t kCompressions = 0;
    static constexpr std::uint8_t kVentilations = 1;
    LifetimeItemTypeElement() : ByteValueElement(255) {}
    int kind() const override { return 2; }
};

// Text written as its characters only: no length and no terminator.
class StringElement : public CommandElement {
public:
    void reset() override { text_.clear(); }
    int appendTo(Bytes& out) const override;
    void set(std::string text) { text_ = std::move(text); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

class SerialNumberElement final : public StringElement {
public:
    int kind() const override { return 3; }
};
class GuidelinesIdElement final : public StringElement {
public:
    int kind() const override { return 12; }
};
class WiFiPassPhraseElement final : public StringElement {
public:
    int kind() const override { return 14; }
};
class WiFiSSIDElement final : public StringElement {
public:
    int kind() const override { return 14; }
};
class WiFiIPAddressElement final : public StringElement {
public:
    int kind() const override { return 16; }
};
class DeviceNameElement final : public StringElement {
public:
    int kind() const override { return 17; }
};
class EventTextElement final : public StringElement {
public:
    int kind() const override { return 18; }
};
// Bytes passed through for the CAN proxy.
class BusmateElement final : public StringElement {
public:
    int kind() const override { return 19; }
};

// The guideline parameter block of command 22: 48 bytes at message positions 6 to 53.
struct GuidelinesBlock {
    static constexpr std::size_t kSize = 48;
    static constexpr std::size_t kFirstPosition = 6;
    // Single bytes at 6, 7, 8, 11, 16, 18-27, 38-48, 50-53, in that order.
    std::array<std::uint8_t, 30> bytes{};
    // 16-bit numbers at 9, 28, 30, 32, 34, 36.
    std::array<std::uint16_t, 6> words{};
    bool flag = false;  // position 49

    static GuidelinesBlock fromWire(const std::uint8_t* block);
    void appendTo(Bytes& out) const;
    bool operator==(const GuidelinesBlock&) const = default;
};

class GuidelinesElement final : public CommandElement {
public:
    GuidelinesElement() { reset(); }
    int kind() const override { return 6; }
    void reset() override;
    int appendTo(Bytes& out) const override;
    GuidelinesBlock& block() { return block_; }
    const GuidelinesBlock& block() const { return block_; }

private:
    GuidelinesBlock block_;
};

class ChannelsElement final : public CommandElement {
public:
    int kind() const override { return 7; }
    void reset() override { value_ = 0; }
    int appendTo(Bytes& out) const override;
    void set(std::uint16_t value) { value_ = value; }
    std::uint16_t value() const { return value_; }

private:
    std::uint16_t value_ = 0;
};

// A number carried as 1, 2 or 4 bytes. The 4-byte form holds a 16-bit quantity.
class GenericNumericElement final : public CommandElement {
public:
    enum class Tag : std::uint8_t { None = 0, Byte = 1, Word = 2, Long = 3 };

    int kind() const override { return 8; }
    void reset() override;
    int appendTo(Bytes& out) const override;
    // Each setter does nothing when the element already carries another tag.
    void setByte(std::uint32_t value);
    void setWord(std::uint32_t value);
    void setLong(std::uint32_t value);
    void setBool(std::uint32_t value) { setByte(value != 0 ? 1 : 0); }
    Tag tag() const { return tag_; }
    std::uint32_t value() const { return value_; }

private:
    bool canTake(Tag tag) const { return tag_ == Tag::None || tag_ == tag; }

    Tag tag_ = Tag::None;
    std::uint32_t value_ = 0;
};

class MfgTestElement final : public CommandElement {
public:
    int kind() const override { return 9; }
    void reset() override { bytes_ = {}; }
    int appendTo(Bytes& out) const override;
    void set(std::array<std::uint8_t, 3> bytes) { bytes_ = bytes; }
    const std::array<std::uint8_t, 3>& bytes() const { return bytes_; }

private:
    std::array<std::uint8_t, 3> bytes_{};
};

}  // namespace bls_2010
