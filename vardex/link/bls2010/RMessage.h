#pragma once

#include <optional>
#include <span>

#include "bls2010/Message.h"

namespace bls_2010 {

// A reply: header and raw payload bytes. Payload positions count from 1.
class RMessage final : public Message {
public:
    static constexpr int kEmptyId = -20;

    RMessage() : Message(kEmptyId) { payload_.reserve(128); }

    int serialise(Bytes& out) const override;
    int send(Engine& engine) override;
    void clear() override;

    void setHeader(std::uint8_t id, std::uint32_t counter);
    void append(std::uint8_t byte) { payload_.push_back(byte); }
    void append(std::span<const std::uint8_t> bytes) { payload_.insert(payload_.end(), bytes.begin(), bytes.end()); }

    const Bytes& payload() const { return payload_; }
    // Nothing when the value runs past the payload.
    std::optional<std::uint8_t> byteAt(std::size_t position) const;
    std::optional<std::uint16_t> u16At(std::size_t position) const;
    std::optional<std::uint32_t> u32At(std::size_t position) const;

private:
    bool fits(std::size_t position, std::size_t width) const;

    bool hasHeader_ = false;
    Bytes payload_;
};

}  // namespace bls_2010
