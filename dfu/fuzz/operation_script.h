#pragma once
// The input of the operation-steps fuzz target, read front to back: which operation
// (byte), the image length (16 bits, little-endian; 1 to 6000 bytes of 0xA5), then one
// answer per request the boot loader is sent:
//   outcome     byte: 0 ok, 1 stall, 2 gone, 3 other failure (the transfer's status)
//   leave       byte, only for a zero-length download or a detach: bit 0 takes the device
//               off the bus, as a boot loader that leaves DFU mode does
//   length      16 bits, only for a request that reads: how much the device answers
//   data        that many bytes
// Once the input is used up the device is gone. Shared by the fuzz target, the program
// that writes its seeds (a well-behaved boot loader's answers) and the test that keeps
// them valid.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

#include "dfu/image.h"
#include "dfu/mapping.h"
#include "dfu/testing/scripted_bus.h"
#include "dfu/testing/virtual_clock.h"
#include "operation_deadline.h"
#include "operation_steps.h"

namespace dfu::fuzz {

using namespace std::chrono_literals;

inline constexpr const char* flashTarget = "@Internal Flash  /0x08000000/04*016Kg";
inline constexpr const char* devicePath = "\\\\?\\usb#vid_0483&pid_df11#FUZZ#{3fe809ab-fb91-4cb5-a643-69670d52366e}";
inline constexpr OperationCode operations[] = {OperationCode::erase, OperationCode::upgrade, OperationCode::upload,
                                               OperationCode::returnToApplication, OperationCode::detach};
inline constexpr size_t longestImage = 6000;
inline constexpr uint8_t imageByte = 0xA5;
// Every transfer takes a little time, as on a wire.
inline constexpr auto transferTime = 1ms;

class ScriptReader {
public:
    explicit ScriptReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool empty() const { return bytes_.empty(); }
    uint8_t byte() {
        if (bytes_.empty()) return 0;
        const uint8_t value = bytes_.front();
        bytes_ = bytes_.subspan(1);
        return value;
    }
    uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
    std::vector<uint8_t> bytes(size_t count) {
        const auto part = bytes_.first(std::min(count, bytes_.size()));
        bytes_ = bytes_.subspan(part.size());
        return {part.begin(), part.end()};
    }

private:
    std::span<const uint8_t> bytes_;
};

// A request after which a boot loader may leave the bus.
inline bool mayLeave(const SetupPacket& setup, std::span<const uint8_t> out) {
    constexpr uint8_t classOut = 0x21;
    constexpr uint8_t detachRequest = 0;
    constexpr uint8_t downloadRequest = 1;
    return setup.requestType == classOut &&
           (setup.request == detachRequest || (setup.request == downloadRequest && out.empty()));
}

// The device's answers, from the script.
class ScriptedAnswers {
public:
    ScriptedAnswers(std::span<const uint8_t> script, testing::ScriptedBus& bus, testing::VirtualClock& clock)
        : script_(script), bus_(bus), clock_(clock) {}

    TransferResult answer(const SetupPacket& setup, std::span<const uint8_t> out) {
        clock_.advance(transferTime);
        if (script_.empty()) return {TransferStatus::gone, {}};
        const auto outcome = static_cast<TransferStatus>(script_.byte() % 4);
        if (outcome != TransferStatus::ok) return {outcome, {}};
        if (mayLeave(setup, out) && (script_.byte() & 1) != 0) bus_.detach("1-1");
        if (!setup.deviceToHost()) return {TransferStatus::ok, {}};
        return {TransferStatus::ok, script_.bytes(std::min<size_t>(script_.word(), setup.length))};
    }

private:
    ScriptReader script_;
    testing::ScriptedBus& bus_;
    testing::VirtualClock& clock_;
};

inline DfuOperationContext contextFor(uint8_t operation, uint16_t length) {
    DfuOperationContext context;
    context.operation = operations[operation % std::size(operations)];
    context.path = devicePath;
    Image image{0, "Internal Flash", {{0x08000000, std::vector<uint8_t>(1 + length % longestImage, imageByte)}}, {}, 0};
    const auto mapping = parseMapping(flashTarget, 0);
    if (!succeeded(filterImageForOperation(image, *mapping, context.operation, false))) __builtin_trap();
    context.image = std::make_shared<const Image>(std::move(image));
    return context;
}

struct ScriptRun {
    DfuOperationContext context;  // as the operation left it
    ResultCode outcome = ResultCode::success;
    OperationClock::Duration waited{};
    OperationClock::Duration budget{};
};

// Runs the operation the script names against a boot loader that answers as `answer` says.
inline ScriptRun runScript(
    uint8_t operation, uint16_t length, testing::ScriptedBus& bus, testing::VirtualClock& clock,
    std::function<TransferResult(const SetupPacket& setup, std::span<const uint8_t> out)> answer) {
    const DfuOperationContext context = contextFor(operation, length);
    bus.attach("1-1",
               {testing::DescriptorTable::bootLoader("FUZZ", {flashTarget}), std::move(answer), OpenFailure::none});
    OperationProgress progress(context);
    const std::stop_source never;
    ScriptRun run;
    run.outcome = runOperation(bus, progress, never.get_token(), clock);
    run.context = progress.snapshot();
    for (const OperationClock::Duration wait : clock.waits()) run.waited += wait;
    run.budget = operationBudget(context.operation, context.image.get(), 2048);
    return run;
}

inline ScriptRun runScript(std::span<const uint8_t> input) {
    ScriptReader header(input);
    const uint8_t operation = header.byte();
    const uint16_t length = header.word();
    testing::VirtualClock clock;
    testing::ScriptedBus bus;
    auto answers = std::make_shared<ScriptedAnswers>(input.subspan(std::min<size_t>(3, input.size())), bus, clock);
    return runScript(operation, length, bus, clock, [answers](const SetupPacket& setup, std::span<const uint8_t> out) {
        return answers->answer(setup, out);
    });
}

}  // namespace dfu::fuzz
