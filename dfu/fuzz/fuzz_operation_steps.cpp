// DFU status sequences through the operation steps: a boot loader whose every answer
// (transfer outcome, status, poll time-out, state, uploaded data) comes from the input, on virtual time.
// An operation must end, reach 100 percent exactly when it succeeds, and never wait past
// its budget.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>

#include "dfu/testing/scripted_bus.h"
#include "dfu/testing/virtual_clock.h"
#include "operation_deadline.h"
#include "operation_steps.h"

namespace {

using namespace std::chrono_literals;

// Four sectors of 16 KiB from 0x08000000, so an image of at most 6000 bytes stays inside the
// first.
constexpr const char* flashTarget = "@Internal Flash  /0x08000000/04*016Kg";
constexpr const char* devicePath = "\\\\?\\usb#vid_0483&pid_df11#FUZZ#{3fe809ab-fb91-4cb5-a643-69670d52366e}";
// Every transfer takes a little time, as on a wire.
constexpr auto transferTime = 1ms;
// The one wait not cut to the budget: a poll of the bus while the device leaves or returns.
constexpr auto busPoll = 20ms;

// Plays the device by drawing each answer from the fuzz input. It holds references only, so the
// input, bus and clock must outlive its use.
class ScriptedAnswers {
public:
    ScriptedAnswers(FuzzedDataProvider& input, dfu::testing::ScriptedBus& bus, dfu::testing::VirtualClock& clock)
        : input_(input), bus_(bus), clock_(clock) {}

    dfu::TransferResult answer(const dfu::SetupPacket& setup, std::span<const uint8_t> out) {
        // Time passes before the outcome is drawn, so failed transfers cost time too. Otherwise an
        // operation repeating transfers without waiting would never get nearer its deadline.
        clock_.advance(transferTime);
        // An exhausted provider would go on returning zeros, so the device vanishes instead and
        // the operation can end.
        if (input_.remaining_bytes() == 0) return {dfu::TransferStatus::gone, {}};
        const auto outcome = static_cast<dfu::TransferStatus>(input_.ConsumeIntegralInRange<int>(0, 3));
        if (outcome != dfu::TransferStatus::ok) return {outcome, {}};
        // This is a DFU_DNLOAD without data, which ends a download and is where a device may
        // leave. ConsumeBool stands last so that other requests use up no input for it.
        if (setup.requestType == 0x21 && setup.request == 1 && out.empty() && input_.ConsumeBool()) {
            bus_.detach("1-1");  // leaves DFU mode
        }
        if (!setup.deviceToHost()) return {dfu::TransferStatus::ok, {}};
        // The device may return less than was asked for, down to nothing, but never more.
        return {dfu::TransferStatus::ok,
                input_.ConsumeBytes<uint8_t>(input_.ConsumeIntegralInRange<size_t>(0, setup.length))};
    }

private:
    FuzzedDataProvider& input_;
    dfu::testing::ScriptedBus& bus_;
    dfu::testing::VirtualClock& clock_;
};

// The operation and the length are drawn before any answer. Changing the order or number of draws
// gives saved inputs a different meaning.
dfu::DfuOperationContext contextFrom(FuzzedDataProvider& input) {
    constexpr dfu::OperationCode operations[] = {dfu::OperationCode::erase, dfu::OperationCode::upgrade,
                                                 dfu::OperationCode::upload, dfu::OperationCode::returnToApplication,
                                                 dfu::OperationCode::detach};
    dfu::DfuOperationContext context;
    context.operation = input.PickValueInArray(operations);
    context.path = devicePath;
    const auto length = input.ConsumeIntegralInRange<size_t>(1, 6000);
    dfu::Image image{0, "Internal Flash", {{0x08000000, std::vector<uint8_t>(length, 0xA5)}}, {}, 0};
    const auto mapping = dfu::parseMapping(flashTarget, 0);
    // The target is fixed and lengths from 1 to 6000 fit it, so a refusal here is itself a
    // finding.
    if (!dfu::succeeded(dfu::filterImageForOperation(image, *mapping, context.operation, false))) __builtin_trap();
    context.image = std::make_shared<const dfu::Image>(std::move(image));
    return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const dfu::DfuOperationContext context = contextFrom(input);
    dfu::testing::VirtualClock clock;
    dfu::testing::ScriptedBus bus;
    auto answers = std::make_shared<ScriptedAnswers>(input, bus, clock);
    bus.attach("1-1", {dfu::testing::DescriptorTable::bootLoader("FUZZ", {flashTarget}),
                       [answers](const dfu::SetupPacket& setup, std::span<const uint8_t> out) {
                           return answers->answer(setup, out);
                       },
                       dfu::OpenFailure::none});

    dfu::OperationProgress progress(context);
    // No stop is ever requested, so the outcome depends on the device's answers and the clock
    // alone.
    const std::stop_source never;
    const dfu::ResultCode outcome = dfu::runOperation(bus, progress, never.get_token(), clock);
    const dfu::DfuOperationContext after = progress.snapshot();
    // The comparison works both ways: a failure at 100 percent traps, and so does a success at 99.
    if ((after.percent == 100) != dfu::succeeded(outcome) || after.percent > 100) __builtin_trap();

    const dfu::OperationClock::Duration budget = dfu::operationBudget(context.operation, context.image.get(), 2048);
    dfu::OperationClock::Duration waited{};
    for (const dfu::OperationClock::Duration wait : clock.waits()) waited += wait;
    // With a budget of 1000 ms, waits of 1020 ms in total pass and 1021 ms trap.
    if (waited > budget + busPoll) __builtin_trap();
    return 0;
}
