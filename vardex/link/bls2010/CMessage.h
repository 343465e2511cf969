#pragma once

#include <memory>
#include <vector>

#include "bls2010/CommandElements.h"
#include "bls2010/ElementPool.h"
#include "bls2010/Message.h"

namespace bls_2010 {

// A command: header, the confirmation byte for the ids that need one, then its elements.
class CMessage final : public Message {
public:
    static constexpr int kEmptyId = -10;

    explicit CMessage(ElementPool& pool) : Message(kEmptyId), pool_(pool) {}
    ~CMessage() override { clear(); }

    int serialise(Bytes& out) const override;
    void clear() override;

    void setHeader(std::uint8_t id, std::uint32_t counter);
    // Marks a received command whose id is not supported.
    void markUnsupported() { id_ = kEmptyId; }

    // Takes a fresh element of kind E from the pool and appends it.
    template <class E>
    E& add() {
        auto element = pool_.take<E>();
        E& added = *element;
        elements_.push_back(std::move(element));
        return added;
    }

    const std::vector<std::unique_ptr<CommandElement>>& elements() const { return elements_; }
    // The element at `index` when it is of kind E, else nullptr.
    template <class E>
    const E* elementAt(std::size_t index) const {
        return index < elements_.size() ? dynamic_cast<const E*>(elements_[index].get()) : nullptr;
    }

private:
    ElementPool& pool_;
    bool hasHeader_ = false;
    std::vector<std::unique_ptr<CommandElement>> elements_;
};

}  // namespace bls_2010
