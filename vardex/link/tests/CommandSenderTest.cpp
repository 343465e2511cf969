/*
 * Runs a CommandSender on a real Engine whose controller only records, so the tests judge the
 * bytes that would leave the port as well as the return codes. A send call builds a command in the
 * engine, and the engine frames it and hands it to the controller. The tests cover accepted
 * commands, refused input, and a round trip in which a second engine plays the device and parses
 * the recorded frames.
 */
#include "bls2010/CommandSender.h"

#include <gtest/gtest.h>

#include "RecordingController.h"

namespace bls_2010 {
namespace {

using testing::RecordingController;

class CommandSenderTest : public ::testing::Test {
protected:
    // EXPECT does not stop the test, so the empty check keeps back() from being called on an empty
    // vector. The count covers every frame since the last clear, so a caller that sends repeatedly
    // must clear first.
    Bytes onlyMessageSent() {
        EXPECT_EQ(controller.frames.size(), 1u);
        return controller.frames.empty() ? Bytes{} : RecordingController::messageOf(controller.frames.back());
    }

    RecordingController controller;
    // Members are built in declaration order: the engine needs the controller and the sender needs
    // the engine, so these three lines must keep their order.
    Engine engine{controller};
    CommandSender sender{engine};
};

TEST_F(CommandSenderTest, ControllerCommands) {
    struct Case {
        const char* name;
        std::function<int(CommandSender&)> send;
        Bytes message;
    };
    // The first byte is 0x80 plus the command id, so 0x85 is command 5. Where a fifth byte
    // completes a plain request, it is 0xFF minus the id: 17 (0x11) gives 0xEE.
    const Case cases[] = {
        {"0", [](CommandSender& s) { return s.sendCommand0(); }, {0x80, 0, 0, 0, 0xFF}},
        {"4", [](CommandSender& s) { return s.sendCommand4(); }, {0x84, 0, 0, 0, 0xFB}},
        {"reboot", [](CommandSender& s) { return s.requestReboot(); }, {0x85, 0, 0, 0, 0xFA}},
        {"upgrade", [](CommandSender& s) { return s.requestUpgradeMode(); }, {0x91, 0, 0, 0, 0xEE}},
        {"device info", [](CommandSender& s) { return s.requestDeviceInfo(); }, {0x89, 0, 0, 0}},
        {"serial", [](CommandSender& s) { return s.requestSerialNumber(); }, {0x8A, 0, 0, 0}},
        {"count", [](CommandSender& s) { return s.requestLifetimeCount(0, 1); }, {0x90, 0, 0, 0, 0x00, 0x01}},
        {"store serial",
         [](CommandSender& s) { return s.sendSerialNumber("1234567890"); },
         {0x92, 0, 0, 0, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.frames.clear();
        EXPECT_EQ(c.send(sender), 0);
        EXPECT_EQ(onlyMessageSent(), c.message);
        // A successful send must leave the engine's outgoing command empty again, ready for the
        // next case.
        EXPECT_EQ(engine.outgoingCommand().id(), CMessage::kEmptyId);
    }
}

TEST_F(CommandSenderTest, RefusedFormsSendNothing) {
    // One character more than the 25 that the round trip test sends successfully.
    EXPECT_EQ(sender.selectGuidelines(std::string(26, 'g')), -1);
    WiFiSettings longName;
    longName.networkName = std::string(33, 'n');
    EXPECT_EQ(sender.writeWiFiSettings(longName), -1);
    // The name is valid, so the address alone causes the refusal. A dotted IPv4 address has at
    // most 15 characters, and the last of the four entries is checked too.
    WiFiSettings longUncheckedAddress;
    longUncheckedAddress.networkName = "net";
    longUncheckedAddress.addresses[3] = std::string(16, '1');
    EXPECT_EQ(sender.writeWiFiSettings(longUncheckedAddress), -1);
    // Four header bytes plus 125 characters pass the 128-byte message limit by one.
    EXPECT_EQ(sender.sendSerialNumber(std::string(125, 'x')), -1);  // 129 bytes
    EXPECT_TRUE(controller.frames.empty());
    EXPECT_EQ(engine.outgoingCommand().id(), CMessage::kEmptyId);
}

TEST_F(CommandSenderTest, SelectAndNetworkFormsRoundTripThroughAReceiver) {
    ASSERT_EQ(sender.selectGuidelines(std::string(25, 'g')), 0);
    WiFiSettings settings;
    settings.firstNumber = -3;
    settings.numbers[0] = 7;
    settings.networkName = "net";
    settings.passPhrase = "secret";
    settings.addresses = {"10.0.0.2", "10.0.0.1", "255.0.0.0", "10.0.0.9"};
    ASSERT_EQ(sender.writeWiFiSettings(settings), 0);

    RecordingController deviceSide;
    Engine device(deviceSide);
    for (const Bytes& frame : controller.frames) {
        EXPECT_EQ(device.dispatch(RecordingController::messageOf(frame)), Engine::kCommandParsed);
    }
    EXPECT_EQ(deviceSide.commandIds, (std::vector<int>{22, 53}));
    // After the loop the device still holds the last command it parsed, the network one with id
    // 53.
    const CMessage& network = device.incomingCommand();
    ASSERT_NE(network.elementAt<GenericNumericElement>(1), nullptr);
    EXPECT_EQ(network.elementAt<GenericNumericElement>(1)->value(), 255u);
    ASSERT_NE(network.elementAt<WiFiPassPhraseElement>(7), nullptr);
    EXPECT_EQ(network.elementAt<WiFiPassPhraseElement>(7)->text(), "secret");
    // Position 9 carries addresses[1]. ASSERT is used for the pointer because the next line
    // dereferences it.
    ASSERT_NE(network.elementAt<WiFiIPAddressElement>(9), nullptr);
    EXPECT_EQ(network.elementAt<WiFiIPAddressElement>(9)->text(), "10.0.0.1");
}

}  // namespace
}  // namespace bls_2010
