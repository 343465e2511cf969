/*
 * Assembles data messages for sending and hands received ones to the controller. On the sending
 * side insertData keeps the fields and the flags word in step, and serialise writes them in that
 * order. On the receiving side deliver applies each element to the status store and then notifies
 * the controller.
 */
#include "bls2010/VMessage.h"

#include <algorithm>

#include "bls2010/ICommController.h"

namespace bls_2010 {
namespace {

// Channel numbers of data fields are 19 minus their kind code.
constexpr int kChannelBase = 19;

void notify(ICommController& controller, const MessageElement& element) {
    const int kind = element.kind();
    if (kind == 0) {
        controller.onCounter(element.value());
    } else if (kind == 1) {
        // The call carries no value; deliver has already applied the element, so the byte is in
        // the status store by now.
        controller.onStatus();
    } else if (kind >= 4 && kind <= 11) {
        // Kind 6 arrives as channel 13 and kind 11 as channel 8. The flags word, kind 3, is not
        // announced.
        controller.onValue(kChannelBase - kind, element.value());
    }
}

}  // namespace

std::uint16_t VMessage::flagForKind(int kind) {
    switch (kind) {
        case 6:
            return 0x2000;
        case 7:
            return 0x1000;
        case 9:
            return 0x0400;
        case 10:
            return 0x0200;
        case 11:
            return 0x0100;
        default:
            return 0;
    }
}

int VMessage::serialise(Bytes& out) const {
    if (data_.empty()) {
        return -1;
    }
    header_.appendTo(out);
    deviceStatus_.appendTo(out);
    meta_.appendTo(out);
    for (const auto& element : data_) {
        element->appendTo(out);
    }
    return 0;
}

void VMessage::clear() {
    header_.reset();
    clientStatus_.reset();
    deviceStatus_.reset();
    meta_.reset();
    for (auto& element : data_) {
        // Elements go back to the pool before the vector is cleared, which would otherwise destroy
        // them.
        pool_.give(std::move(element));
    }
    data_.clear();
    buffer_.clear();
}

void VMessage::insertData(std::unique_ptr<MessageElement> element) {
    // Read before the element is moved into the list below.
    const std::uint16_t flag = flagForKind(element->kind());
    meta_.set(static_cast<std::uint16_t>(meta_.value() | flag));
    // Higher flag bits come first on the wire.
    auto place = std::find_if(data_.begin(), data_.end(),
                              [flag](const auto& existing) { return flagForKind(existing->kind()) < flag; });
    // With utility (0x0100) present, adding depth (0x2000) puts depth in front and makes the flags
    // 0x2100. A second field of the same kind goes behind the first.
    data_.insert(place, std::move(element));
}

void VMessage::setReceivedFixed(const std::uint8_t* message, std::uint8_t status, std::uint16_t flags) {
    header_.read(message);
    clientStatus_.set(status);
    meta_.set(flags);
}

int VMessage::deliver(ICommController& controller, StatusStore& store) {
    MessageElement* fixed[] = {&header_, &clientStatus_, &meta_};
    for (MessageElement* element : fixed) {
        if (int result = element->apply(store); result != 0) {
            return result;
        }
        notify(controller, *element);
    }
    for (auto& element : data_) {
        if (int result = element->apply(store); result != 0) {
            // Elements before the failing one have already been applied and announced; nothing is
            // rolled back.
            return result;
        }
        notify(controller, *element);
    }
    return 0;
}

}  // namespace bls_2010
