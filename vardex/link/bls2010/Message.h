#pragma once

#include <cstdint>
#include <vector>

#include "bls2010/MessageElements.h"

namespace bls_2010 {

class Engine;

// One message object of an engine, reused for every message: reset, filled, sent, cleared.
class Message {
public:
    virtual ~Message() = default;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    void reset() { clear(); }
    // Header and body; -1 when there is nothing valid to write.
    virtual int serialise(Bytes& out) const = 0;
    // Serialises, tells the controller, frames and writes; 0 or -1.
    virtual int send(Engine& engine);
    virtual void clear() = 0;

    // The message id, or the empty marker of the message kind.
    int id() const { return id_; }
    const HeaderElement& header() const { return header_; }
    // The serialised form of the last send.
    const Bytes& buffer() const { return buffer_; }

protected:
    explicit Message(int emptyId) : id_(emptyId) { buffer_.reserve(128); }

    int id_;
    HeaderElement header_;
    Bytes buffer_;
};

}  // namespace bls_2010
