// DFU status sequences through the operation steps: a boot loader whose every answer
// (transfer outcome, status, poll time-out, state, uploaded data) comes from the input
// (operation_script.h), on virtual time. An operation must end, reach 100 percent exactly
// when it succeeds, and never wait past its budget.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "operation_script.h"

namespace {

// The one wait not cut to the budget: a poll of the bus while the device leaves or returns.
constexpr auto busPoll = std::chrono::milliseconds(20);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const dfu::fuzz::ScriptRun run = dfu::fuzz::runScript(std::span(data, size));
    if ((run.context.percent == 100) != dfu::succeeded(run.outcome) || run.context.percent > 100) __builtin_trap();
    if (run.waited > run.budget + busPoll) __builtin_trap();
    return 0;
}
