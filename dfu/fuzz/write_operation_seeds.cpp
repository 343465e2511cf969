// Writes the seeds of the operation-steps fuzz target: for each operation, the answers of
// a well-behaved DfuSe boot loader (busy once after each download, then idle; uploads of
// the image's bytes; leaving the bus when told to) in the target's script format.
//
//   dfu_fuzz_seed_writer FOLDER     (dfu/fuzz/seeds/fuzz_operation_steps)
#include <cstdio>
#include <fstream>
#include <string>

#include "operation_script.h"

namespace {

using namespace dfu;

constexpr uint8_t dfuIdle = 2, downloadSync = 3, downloadBusy = 4, downloadIdle = 5, manifestSync = 6, manifest = 7,
                  uploadIdle = 9;
constexpr uint32_t busyPollMs = 10;

// The boot loader, answering and writing down each answer as the script says it.
class RecordedBootLoader {
public:
    explicit RecordedBootLoader(testing::ScriptedBus& bus) : bus_(bus) {}

    TransferResult answer(const SetupPacket& setup, std::span<const uint8_t> out) {
        script_.push_back(0);  // ok
        if (fuzz::mayLeave(setup, out)) {
            script_.push_back(1);
            bus_.detach("1-1");
        }
        std::vector<uint8_t> data = respond(setup, out);
        if (!setup.deviceToHost()) return {TransferStatus::ok, {}};
        data.resize(std::min<size_t>(data.size(), setup.length));
        script_.push_back(static_cast<uint8_t>(data.size()));
        script_.push_back(static_cast<uint8_t>(data.size() >> 8));
        script_.insert(script_.end(), data.begin(), data.end());
        return {TransferStatus::ok, data};
    }

    const std::vector<uint8_t>& script() const { return script_; }

private:
    std::vector<uint8_t> respond(const SetupPacket& setup, std::span<const uint8_t> out) {
        if ((setup.requestType & 0x60) != 0x20) return {};  // a standard request: accepted
        switch (setup.request) {
            case 1:  // DNLOAD
                state_ = out.empty() ? manifestSync : downloadSync;
                return {};
            case 2:  // UPLOAD: the command list, or the image's bytes
                state_ = uploadIdle;
                if (setup.value == 0) return {0x00, 0x21, 0x41, 0x92};
                return std::vector<uint8_t>(setup.length, fuzz::imageByte);
            case 3:  // GETSTATUS
                return status();
            case 5:  // GETSTATE
                return {state_};
            default:  // DETACH, CLRSTATUS, ABORT
                state_ = dfuIdle;
                return {};
        }
    }

    std::vector<uint8_t> status() {
        uint32_t pollMs = 0;
        if (state_ == downloadSync) {
            state_ = downloadBusy;
            pollMs = busyPollMs;
        } else if (state_ == downloadBusy) {
            state_ = downloadIdle;
        } else if (state_ == manifestSync) {
            state_ = manifest;
        }
        return {0, static_cast<uint8_t>(pollMs), 0, 0, state_, 0};
    }

    testing::ScriptedBus& bus_;
    uint8_t state_ = dfuIdle;
    std::vector<uint8_t> script_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: dfu_fuzz_seed_writer FOLDER\n", stderr);
        return 2;
    }
    const char* names[] = {"erase", "upgrade", "upload", "return", "detach"};
    constexpr uint16_t imageLength = 2100;  // two blocks of 2048, the second short
    int failed = 0;
    for (uint8_t operation = 0; operation < std::size(names); ++operation) {
        testing::VirtualClock clock;
        testing::ScriptedBus bus;
        auto device = std::make_shared<RecordedBootLoader>(bus);
        const fuzz::ScriptRun run =
            fuzz::runScript(operation, imageLength - 1, bus, clock,
                            [device](const SetupPacket& setup, auto out) { return device->answer(setup, out); });
        if (!succeeded(run.outcome)) {
            std::fprintf(stderr, "dfu_fuzz_seed_writer: %s did not succeed against the boot loader\n",
                         names[operation]);
            ++failed;
            continue;
        }
        std::vector<uint8_t> seed{operation, static_cast<uint8_t>((imageLength - 1) & 0xFF),
                                  static_cast<uint8_t>((imageLength - 1) >> 8)};
        seed.insert(seed.end(), device->script().begin(), device->script().end());
        std::ofstream(std::string(argv[1]) + "/" + names[operation], std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
    return failed == 0 ? 0 : 1;
}
