/*
 * Each operation goes through send(), which resets the engine's one outgoing command object,
 * writes its header, lets the callback add the body elements, sends it and clears it again.
 * Operations that pass no callback send a header alone. Length checks on texts come before send(),
 * so a refused call leaves the shared object untouched. Because that object is shared and not
 * locked here, two sends on one engine must not overlap.
 */
#include "bls2010/CommandSender.h"

#include "bls2010/ProtocolTables.h"

namespace bls_2010 {
namespace {

constexpr std::size_t kGuidelinesIdLimit = 25;

}  // namespace

// The counter is only read here. Engine::sendData() is what advances it, so commands sent between
// two data messages carry the same value.
int CommandSender::send(std::uint8_t id, const std::function<void(CMessage&)>& fill) {
    CMessage& command = engine_.outgoingCommand();
    command.reset();
    command.setHeader(id, engine_.counter());
    // Calling an empty std::function throws, hence the test.
    if (fill) {
        fill(command);
    }
    const int sent = command.send(engine_);
    command.clear();
    return sent;
}

int CommandSender::sendCommand0() { return send(MessageId::kCommand0, nullptr); }
int CommandSender::sendCommand4() { return send(MessageId::kCommand4, nullptr); }
int CommandSender::requestReboot() { return send(MessageId::kReboot, nullptr); }
int CommandSender::requestUpgradeMode() { return send(MessageId::kUpgradeMode, nullptr); }
int CommandSender::requestDeviceInfo() { return send(MessageId::kDeviceInfo, nullptr); }
int CommandSender::requestSerialNumber() { return send(MessageId::kSerialNumber, nullptr); }

int CommandSender::requestLifetimeCount(std::uint8_t readModify, std::uint8_t itemType) {
    return send(MessageId::kLifetimeCount, [&](CMessage& command) {
        command.add<ReadModifyElement>().set(readModify);
        command.add<LifetimeItemTypeElement>().set(itemType);
    });
}

int CommandSender::sendSerialNumber(const std::string& serialNumber) {
    return send(MessageId::kStoreSerialNumber,
                [&](CMessage& command) { command.add<SerialNumberElement>().set(serialNumber); });
}

int CommandSender::selectGuidelines(const std::string& guidelinesId) {
    if (guidelinesId.size() > kGuidelinesIdLimit) {
        return -1;
    }
    return send(MessageId::kGuidelines, [&](CMessage& command) {
        command.add<ReadModifyElement>().set(ReadModifyElement::kSelect);
        command.add<GenericNumericElement>().setByte(255);
        command.add<GuidelinesIdElement>().set(guidelinesId);
    });
}

int CommandSender::writeWiFiSettings(const WiFiSettings& s) {
    if (s.networkName.size() > 32 || s.passPhrase.size() > 64) {
        return -1;
    }
    // Fifteen characters hold the longest dotted IPv4 address, 255.255.255.255. An overlong third
    // or fourth entry refuses the call as well.
    for (const std::string& address : s.addresses) {
        if (address.size() > 15) {
            return -1;
        }
    }
    return send(MessageId::kWiFiSettings, [&](CMessage& command) {
        command.add<ReadModifyElement>().set(ReadModifyElement::kModify);
        // -1 and 255 are both passed on as 255.
        command.add<GenericNumericElement>().setByte(s.firstNumber < 0 ? 255u
                                                                       : static_cast<std::uint32_t>(s.firstNumber));
        for (std::uint8_t number : s.numbers) {
            command.add<GenericNumericElement>().setByte(number);
        }
        // The terminator comes on top of the checked length: a 32-character name is handed over as
        // 33 characters.
        command.add<WiFiSSIDElement>().set(s.networkName + '\0');
        command.add<WiFiPassPhraseElement>().set(s.passPhrase + '\0');
        command.add<WiFiIPAddressElement>().set(s.addresses[0] + '\0');
        command.add<WiFiIPAddressElement>().set(s.addresses[1] + '\0');
    });
}

}  // namespace bls_2010
