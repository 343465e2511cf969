#pragma once

#include <cstdint>
#include <vector>

namespace bls_2010 {

using Bytes = std::vector<std::uint8_t>;

// The one-byte store that received status bytes land in (last value wins).
struct StatusStore {
    std::uint8_t lastStatus = 0;
};

// A typed part of a message header or of a data message.
class MessageElement {
public:
    virtual ~MessageElement() = default;
    virtual int kind() const = 0;
    virtual void appendTo(Bytes& out) const = 0;
    // Acts on a received value; 0 on success.
    virtual int apply(StatusStore&) { return 0; }
    virtual void reset() = 0;
    virtual std::uint32_t value() const = 0;
};

// Four bytes: bit 7 (command or reply) with the message id, then a 24-bit counter.
class HeaderElement final : public MessageElement {
public:
    static constexpr std::uint32_t kCounterMask = 0xFFFFFF;

    int kind() const override { return 0; }
    void appendTo(Bytes& out) const override;
    void reset() override;
    std::uint32_t value() const override { return counter_; }

    void set(bool commandOrReply, std::uint8_t id, std::uint32_t counter);
    // Reads the first four bytes of a message (which must be there).
    void read(const std::uint8_t* message);
    std::uint8_t firstByte() const { return firstByte_; }
    bool commandOrReply() const { return (firstByte_ & 0x80) != 0; }
    // The message id, or -1 for a data message.
    int messageId() const { return commandOrReply() ? firstByte_ & 0x7F : -1; }
    std::uint32_t counter() const { return counter_; }

private:
    std::uint8_t firstByte_ = 0;
    std::uint32_t counter_ = 0;
};

class ByteMessageElement : public MessageElement {
public:
    void appendTo(Bytes& out) const override { out.push_back(value_); }
    void reset() override { value_ = 0; }
    std::uint32_t value() const override { return value_; }
    void set(std::uint8_t value) { value_ = value; }

private:
    std::uint8_t value_ = 0;
};

class WordMessageElement : public MessageElement {
public:
    void appendTo(Bytes& out) const override;
    void reset() override { value_ = 0; }
    std::uint32_t value() const override { return value_; }
    void set(std::uint16_t value) { value_ = value; }

private:
    std::uint16_t value_ = 0;
};

// The status byte as received.
class ClientStatusElement final : public ByteMessageElement {
public:
    int kind() const override { return 1; }
    int apply(StatusStore& store) override;
};
// The status byte a sender puts into its data messages.
class DeviceStatusElement final : public ByteMessageElement {
public:
    int kind() const override { return 2; }
};
// Flags word saying which optional fields follow.
class MetaElement final : public WordMessageElement {
public:
    int kind() const override { return 3; }
};
class DepthElement : public WordMessageElement {
public:
    int kind() const override { return 6; }
};
class VentilationElement final : public WordMessageElement {
public:
    int kind() const override { return 7; }
};
class HandPosElement final : public ByteMessageElement {
public:
    int kind() const override { return 9; }
};
class RelativeDepthElement final : public DepthElement {
public:
    int kind() const override { return 10; }
};
class UtilityElement final : public MessageElement {
public:
    int kind() const override { return 11; }
    void appendTo(Bytes& out) const override;
    void reset() override { value_ = 0; }
    std::uint32_t value() const override { return value_; }
    void set(std::uint32_t value) { value_ = value; }

private:
    std::uint32_t value_ = 0;
};

}  // namespace bls_2010
