#pragma once

#include <memory>
#include <span>
#include <vector>

#include "bls2010/ElementPool.h"
#include "bls2010/Message.h"

namespace bls_2010 {

class ICommController;

// A data message: header, status byte, flags word, then the flagged data fields.
class VMessage final : public Message {
public:
    static constexpr int kEmptyId = -1;

    explicit VMessage(ElementPool& pool) : Message(kEmptyId), pool_(pool) {}
    ~VMessage() override { clear(); }

    // Nothing to write (-1) while there is no data element.
    int serialise(Bytes& out) const override;
    void clear() override;

    void setHeader(std::uint32_t counter) { header_.set(false, 0, counter); }
    void setStatus(std::uint8_t status) { deviceStatus_.set(status); }

    // Adds a data field of kind E (depth, ventilation, hand position, relative depth,
    // utility) in its place in the field order and sets its flag.
    template <class E>
    E& addData() {
        auto element = pool_.take<E>();
        E& added = *element;
        insertData(std::move(element));
        return added;
    }

    // Receiving side.
    void setReceivedFixed(const std::uint8_t* message, std::uint8_t status, std::uint16_t flags);
    void addReceived(std::unique_ptr<MessageElement> element) { data_.push_back(std::move(element)); }
    // Applies every element in order and notifies the controller; 0 or the first
    // non-zero apply result.
    int deliver(ICommController& controller, StatusStore& store);

    std::uint16_t flags() const { return static_cast<std::uint16_t>(meta_.value()); }
    std::uint8_t receivedStatus() const { return static_cast<std::uint8_t>(clientStatus_.value()); }
    const std::vector<std::unique_ptr<MessageElement>>& data() const { return data_; }

    // The flag bit that announces a data field of the given kind (0 for none).
    static std::uint16_t flagForKind(int kind);

private:
    void insertData(std::unique_ptr<MessageElement> element);

    ElementPool& pool_;
    ClientStatusElement clientStatus_;
    DeviceStatusElement deviceStatus_;
    MetaElement meta_;
    std::vector<std::unique_ptr<MessageElement>> data_;
};

}  // namespace bls_2010
