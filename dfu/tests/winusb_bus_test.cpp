/*
 * Tests WinUsbBus without real devices by putting a scripted system under it. Session,
 * RecordedSystem and each RecordedHandle share one Recording: the test fills in devices, open
 * results and answers, the fakes write down the calls, and the test compares them in order.
 * Answers are used up first in, first out, one for each call on an opened handle, so a test has to
 * queue them in the order the bus will ask, beginning with the one for the control time-out.
 * Enumerating and opening take none of them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <optional>

#include "dfu/descriptors.h"
#include "dfu/testing/scripted_bus.h"
#include "winusb_bus.h"

namespace dfu {
namespace {

// What the system answers to one call on an opened device, in the order of the calls.
struct Answer {
    WinUsbStatus status = WinUsbStatus::ok;
    std::vector<uint8_t> data;          // copied into an IN transfer's buffer
    std::optional<size_t> transferred;  // reported count when not the data's size
};

// The system side of a session: what it lists and answers, and every call made to it.
struct Recording {
    std::vector<WinUsbDeviceInfo> devices;
    std::map<std::string, WinUsbStatus> openAnswers;  // by interface path; ok when missing
    std::deque<Answer> answers;
    std::vector<std::string> calls;
};

std::string hex(std::span<const uint8_t> bytes) {
    std::string text;
    for (uint8_t byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof(digits), "%02x", byte);
        if (!text.empty()) text += ' ';
        text += digits;
    }
    return text;
}

class RecordedHandle final : public WinUsbHandle {
public:
    explicit RecordedHandle(std::shared_ptr<Recording> recording) : recording_(std::move(recording)) {}
    // Logged on destruction, so the call lists show that the bus lets go of the handle, also after
    // a failed time-out.
    ~RecordedHandle() override { recording_->calls.push_back("close"); }

    WinUsbStatus setControlTimeout(uint32_t milliseconds) override {
        recording_->calls.push_back("timeout " + std::to_string(milliseconds));
        return next().status;
    }

    WinUsbTransfer controlTransfer(const SetupPacket& setup, std::span<uint8_t> buffer) override {
        const std::array<uint8_t, 8> wire = setup.bytes();
        std::string call = "control " + hex(wire);
        // The buffer size is written only when it differs from the setup packet's length, so a
        // plain call text in an expected list also proves that the two agree.
        if (buffer.size() != setup.length) call += " (buffer " + std::to_string(buffer.size()) + ")";
        if (!setup.deviceToHost() && !buffer.empty()) call += " > " + hex(buffer);
        recording_->calls.push_back(call);
        const Answer answer = next();
        // An IN answer is cut to the buffer, while the count reported below can be set apart from
        // it: six bytes with a count of 7 play a device that returns more than asked. For OUT
        // transfers nothing is copied and the count stands for the bytes sent.
        if (setup.deviceToHost())
            std::copy_n(answer.data.begin(), std::min(answer.data.size(), buffer.size()), buffer.begin());
        return {answer.status, answer.transferred.value_or(answer.data.size())};
    }

    WinUsbStatus setAlternateSetting(uint8_t interfaceNumber, uint8_t alternate) override {
        recording_->calls.push_back("alternate " + std::to_string(interfaceNumber) + " " + std::to_string(alternate));
        return next().status;
    }

private:
    Answer next() {
        // A call beyond the script leaves a mark in the call list and fails, so an extra call
        // breaks a comparison of the calls at the place where it happened.
        if (recording_->answers.empty()) {
            recording_->calls.push_back("(no answer left)");
            return {WinUsbStatus::failed, {}, {}};
        }
        Answer answer = std::move(recording_->answers.front());
        recording_->answers.pop_front();
        return answer;
    }

    std::shared_ptr<Recording> recording_;
};

class RecordedSystem final : public WinUsbSystem {
public:
    explicit RecordedSystem(std::shared_ptr<Recording> recording) : recording_(std::move(recording)) {}

    std::vector<WinUsbDeviceInfo> presentDevices() override {
        recording_->calls.push_back("enumerate");
        return recording_->devices;
    }

    WinUsbOpened open(const std::string& interfacePath) override {
        recording_->calls.push_back("open " + interfacePath);
        // Paths without an entry open. A refused one gets no handle, so no "close" is logged for
        // it.
        const auto answer = recording_->openAnswers.find(interfacePath);
        const WinUsbStatus status = answer == recording_->openAnswers.end() ? WinUsbStatus::ok : answer->second;
        if (status != WinUsbStatus::ok) return {nullptr, status};
        return {std::make_unique<RecordedHandle>(recording_), WinUsbStatus::ok};
    }

private:
    std::shared_ptr<Recording> recording_;
};

const std::string bootLoaderPath = "\\\\?\\usb#vid_0483&pid_df11#3574364c3034#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
const std::string bootLoaderPort = "Port_#0004.Hub_#0001";

// A boot loader, a keyboard, a device whose class the system does not tell (as under
// the bench) and one without a location.
std::vector<WinUsbDeviceInfo> presentDevices() {
    // Each entry covers one rule of the listing. The boot loader, class FE and subclass 01, is in
    // ports(); the keyboard's class 03 keeps it out of ports() but not out of attachedPorts(); the
    // device without class entries is listed as if it could be a boot loader; the last has an
    // empty location and appears in neither.
    return {
        {bootLoaderPath,
         "USB\\VID_0483&PID_DF11\\3574364C3034",
         bootLoaderPort,
         {"USB\\Class_FE&SubClass_01&Prot_02", "USB\\Class_FE&SubClass_01", "USB\\Class_FE"}},
        {"\\\\?\\usb#vid_046d&pid_c31c#5&2e1a3b&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
         "USB\\VID_046D&PID_C31C\\5&2E1A3B&0&2",
         "Port_#0002.Hub_#0001",
         {"USB\\Class_03&SubClass_01&Prot_01", "USB\\Class_03&SubClass_01", "USB\\Class_03"}},
        {"\\\\?\\usb#vid_0483&pid_df11#bench7#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
         "USB\\VID_0483&PID_DF11\\BENCH7",
         "1-3",
         {}},
        {"\\\\?\\usb#vid_8087&pid_0026#5&1&0&10#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
         "USB\\VID_8087&PID_0026\\5&1&0&10",
         "",
         {"USB\\Class_E0&SubClass_01&Prot_01"}},
    };
}

struct Session {
    // Declared before bus, whose initializer passes it on; members are built in declaration order.
    std::shared_ptr<Recording> recording = std::make_shared<Recording>();
    WinUsbBus bus{std::make_unique<RecordedSystem>(recording)};

    Session() { recording->devices = presentDevices(); }
    void answer(Answer next) { recording->answers.push_back(std::move(next)); }
};

TEST(WinUsbBus, ListsDevicesByLocationWithoutOpeningAny) {
    Session session;
    // The expected order is that of the location texts, not of the recording: "1-3" sorts before
    // "Port_#0004", though the boot loader was entered first.
    EXPECT_EQ(session.bus.ports(), (std::vector<std::string>{"1-3", bootLoaderPort}));
    EXPECT_EQ(session.bus.attachedPorts(), (std::vector<std::string>{"1-3", "Port_#0002.Hub_#0001", bootLoaderPort}));
    EXPECT_EQ(session.bus.devices(),
              (std::vector<BusDevice>{{"1-3", "USB\\VID_0483&PID_DF11\\BENCH7"},
                                      {bootLoaderPort, "USB\\VID_0483&PID_DF11\\3574364C3034"}}));
    EXPECT_EQ(session.recording->calls, (std::vector<std::string>{"enumerate", "enumerate", "enumerate"}));
}

TEST(WinUsbBus, ReplaysABootLoaderSessionThroughPipeZero) {
    Session session;
    const testing::DescriptorTable table = testing::DescriptorTable::bootLoader(
        "3574364C3034", {"@Internal Flash  /0x08000000/04*016Kg", "@Option Bytes"});
    session.answer({});  // the time-out
    session.answer({WinUsbStatus::ok, table.device, {}});
    // The configuration is read twice: its 9-byte header for the total length, then the whole, 36
    // bytes (0x24) for this table. Both answers have to be queued.
    session.answer({WinUsbStatus::ok, {table.configuration.begin(), table.configuration.begin() + 9}, {}});
    session.answer({WinUsbStatus::ok, table.configuration, {}});
    session.answer({});  // SET_INTERFACE
    // The five address bytes count as sent; an OUT transfer returns no data.
    session.answer({WinUsbStatus::ok, {}, 5});
    session.answer({WinUsbStatus::ok, {0x00, 0x64, 0x00, 0x00, 0x05, 0x00}, {}});

    OpenedDevice opened = session.bus.openDevice(bootLoaderPort);
    ASSERT_EQ(opened.failure, OpenFailure::none);
    ASSERT_TRUE(opened.device);
    const Result<DeviceDescriptor> device = readDeviceDescriptor(*opened.device);
    ASSERT_TRUE(device.ok());
    EXPECT_EQ(device->productId(), 0xDF11);
    const Result<ConfigurationInfo> configuration = readConfiguration(*opened.device);
    ASSERT_TRUE(configuration.ok());
    EXPECT_EQ(configuration->interfaces.size(), 2u);
    EXPECT_EQ(opened.device->selectAlternate(0, 1), TransferStatus::ok);
    const std::vector<uint8_t> setAddress = {0x21, 0x00, 0x00, 0x00, 0x08};
    EXPECT_TRUE(opened.device->control({0x21, 1, 0, 0, 5}, setAddress).ok());
    const TransferResult status = opened.device->control({0xA1, 3, 0, 0, 6}, {});
    EXPECT_EQ(status.status, TransferStatus::ok);
    EXPECT_EQ(status.data, (std::vector<uint8_t>{0x00, 0x64, 0x00, 0x00, 0x05, 0x00}));
    // Destroying the device here puts "close" into the calls before they are compared.
    opened.device.reset();

    EXPECT_EQ(session.recording->calls, (std::vector<std::string>{
                                            "enumerate",
                                            "open " + bootLoaderPath,
                                            "timeout 5000",
                                            "control 80 06 00 01 00 00 12 00",
                                            "control 80 06 00 02 00 00 09 00",
                                            "control 80 06 00 02 00 00 24 00",
                                            "alternate 0 1",
                                            "control 21 01 00 00 00 00 05 00 > 21 00 00 00 08",
                                            "control a1 03 00 00 00 00 06 00",
                                            "close",
                                        }));
    // An answer left over would mean that the bus made fewer handle calls than the session needs.
    EXPECT_TRUE(session.recording->answers.empty());
}

TEST(WinUsbBus, TurnsFailedTransfersIntoTransferStatus) {
    struct Case {
        Answer answer;
        TransferStatus expected;
    };
    const std::vector<Case> cases = {
        {{WinUsbStatus::stall, {}, {}}, TransferStatus::stall},
        {{WinUsbStatus::gone, {}, {}}, TransferStatus::gone},
        {{WinUsbStatus::timeout, {}, {}}, TransferStatus::failed},
        {{WinUsbStatus::accessDenied, {}, {}}, TransferStatus::failed},
        {{WinUsbStatus::failed, {}, {}}, TransferStatus::failed},
        {{WinUsbStatus::ok, {1, 2, 3, 4, 5, 6}, 7}, TransferStatus::failed},  // more than asked for
    };
    for (const Case& c : cases) {
        Session session;
        // The first answer lets the time-out succeed, the second is the case itself and the third
        // goes to selectAlternate.
        session.answer({});
        session.answer(c.answer);
        session.answer({WinUsbStatus::gone, {}, {}});
        OpenedDevice opened = session.bus.openDevice(bootLoaderPort);
        ASSERT_TRUE(opened.device);
        const TransferResult result = opened.device->control({0xA1, 3, 0, 0, 6}, {});
        EXPECT_EQ(result.status, c.expected) << static_cast<int>(c.answer.status);
        // Even the last case, which carries six bytes, has to hand over no data: a count of 7 for
        // a request of 6 makes the whole result unusable.
        EXPECT_TRUE(result.data.empty());
        // SET_INTERFACE reports a device that left the same way.
        EXPECT_EQ(opened.device->selectAlternate(0, 0), TransferStatus::gone);
    }
}

TEST(WinUsbBus, SaysWhyADeviceCouldNotBeOpened) {
    struct Case {
        WinUsbStatus open;
        WinUsbStatus timeout;
        OpenFailure expected;
        std::vector<std::string> calls;
    };
    const std::string open = "open " + bootLoaderPath;
    // The call lists show how far the bus gets. A refused open ends there; a handle whose time-out
    // cannot be set is closed again with no transfer sent, and a device found gone at that point
    // still reads as absent.
    const std::vector<Case> cases = {
        {WinUsbStatus::accessDenied, WinUsbStatus::ok, OpenFailure::accessDenied, {"enumerate", open}},
        {WinUsbStatus::gone, WinUsbStatus::ok, OpenFailure::absent, {"enumerate", open}},
        {WinUsbStatus::failed, WinUsbStatus::ok, OpenFailure::failed, {"enumerate", open}},
        {WinUsbStatus::timeout, WinUsbStatus::ok, OpenFailure::failed, {"enumerate", open}},
        // Never a device whose transfers could wait for ever.
        {WinUsbStatus::ok, WinUsbStatus::failed, OpenFailure::failed, {"enumerate", open, "timeout 5000", "close"}},
        {WinUsbStatus::ok, WinUsbStatus::gone, OpenFailure::absent, {"enumerate", open, "timeout 5000", "close"}},
    };
    for (const Case& c : cases) {
        Session session;
        session.recording->openAnswers[bootLoaderPath] = c.open;
        // Queued for each case, but left unused when the open is refused.
        session.answer({c.timeout, {}, {}});
        const OpenedDevice opened = session.bus.openDevice(bootLoaderPort);
        EXPECT_FALSE(opened.device);
        EXPECT_EQ(opened.failure, c.expected) << static_cast<int>(c.open) << " " << static_cast<int>(c.timeout);
        EXPECT_EQ(session.recording->calls, c.calls);
    }
}

TEST(WinUsbBus, OpensNothingAtAPortWithoutADevice) {
    // The empty text is a case of its own, because the recording holds a device with an empty
    // location that must not be taken as a match.
    for (const std::string port : {"Port_#0009.Hub_#0001", ""}) {
        Session session;
        const OpenedDevice opened = session.bus.openDevice(port);
        EXPECT_FALSE(opened.device);
        EXPECT_EQ(opened.failure, OpenFailure::absent);
        // rfind with position 0 tests just the start of the text, so npos means that the call is
        // not an open.
        for (const std::string& call : session.recording->calls) EXPECT_EQ(call.rfind("open", 0), std::string::npos);
    }
}

}  // namespace
}  // namespace dfu
