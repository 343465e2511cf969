// Writes a 512 KiB image into the bench boot loader and reports the throughput and the
// time the host adds beyond the poll time-outs the device announced.
//
//   dfu_write_benchmark [DOWNLOAD_POLL_MS [ERASE_POLL_MS]]
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "bench/dfu/dfu_personality.h"
#include "dfu/background_operations.h"
#include "dfu/dfu_device.h"
#include "dfu/testing/scratch_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t imageSize = 512 * 1024;
constexpr const char* devicePath = "\\\\?\\usb#vid_0483&pid_df11#SIM-DFU#{3fe809ab-fb91-4cb5-a643-69670d52366e}";

// The defaults describe a phase that did not run, which runPhase returns when the launch fails.
struct Phase {
    double seconds = 0;
    uint64_t announcedMs = 0;
    bool ok = false;
};

// Runs one operation from launch to its end and returns only then, so two phases never overlap in
// time. The device's announced total keeps growing across operations, so the phase's share is the
// difference between its values after and before.
Phase runPhase(dfu::BackgroundOperations& operations, bench::DfuPersonality& device, dfu::DfuOperationContext context) {
    const uint64_t announcedBefore = device.announcedPollMs();
    const Clock::time_point start = Clock::now();
    const dfu::Result<dfu::OperationHandle> handle = operations.launch(context);
    if (!handle.ok()) return {};
    dfu::DfuOperationContext status;
    // Either 100 percent or an error ends the wait, so an operation has to reach one of the two.
    // The short sleep limits how late the end is noticed, as that delay counts as host time.
    do {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        operations.status(*handle, status);
    } while (status.percent != 100 && status.error == dfu::ResultCode::success);
    // Taken before stop, so that winding up the operation is not measured.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    operations.stop(*handle, nullptr);
    return {seconds, device.announcedPollMs() - announcedBefore, status.error == dfu::ResultCode::success};
}

dfu::Image makeImage() {
    std::vector<uint8_t> data(imageSize);
    // i * 7 alone repeats every 256 bytes and would make the 2048-byte blocks identical. i >> 11
    // adds one per block: byte 0 is 0, byte 2048 is 14337 modulo 256, which is 1. The 256 blocks
    // thus start with 0 to 255, and a misplaced block is noticed.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    return {0, "Internal Flash  ", {{0x08000000, std::move(data)}}, {}, 0};
}

// A poll time-out in milliseconds, 0 to 10000, as the bench's knobs take it.
std::optional<uint32_t> pollArgument(const char* text) {
    uint32_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    // from_chars stops at the first character that is not a digit, so 10ms is refused because stop
    // is not at the end. An empty text, a sign or an overflow sets error.
    if (error != std::errc{} || stop != end || value > 10000) return std::nullopt;
    return value;
}

void print(const char* name, const Phase& phase) {
    const double announced = static_cast<double>(phase.announcedMs) / 1000.0;
    // For 2.5 s elapsed and 2000 ms announced, the host adds 0.5 s, or 25 percent. With nothing
    // announced, 0.0 is printed to avoid dividing by zero.
    const double added = phase.seconds - announced;
    std::printf("%-8s %8.3f s  device poll %8.3f s  host adds %7.3f s (%5.1f %%)\n", name, phase.seconds, announced,
                added, announced > 0 ? 100.0 * added / announced : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    bench::DfuKnobs knobs;
    // An argument left out keeps the knob's default, and those after the second are not looked at.
    for (int i = 1; i < argc && i < 3; ++i) {
        const std::optional<uint32_t> poll = pollArgument(argv[i]);
        if (!poll) {
            std::fprintf(stderr, "usage: dfu_write_benchmark [DOWNLOAD_POLL_MS [ERASE_POLL_MS]] (0 to 10000 each)\n");
            return 2;
        }
        (i == 1 ? knobs.downloadPollMs : knobs.erasePollMs) = *poll;
    }
    // Declared before the device, the bus and the operations, so it is destroyed after them.
    const dfu::testing::ScratchFolder folder("dfu-benchmark");
    bench::DfuPersonality device(folder.string(), "1-1", knobs);
    // The device must appear in the folder before it can be opened through the virtual bus on that
    // same folder.
    if (!device.enter(nullptr)) {
        std::fprintf(stderr, "the bench device cannot appear in %s\n", folder.string().c_str());
        return 1;
    }
    auto bus = std::shared_ptr<dfu::UsbBus>(dfu::openVirtualBus(folder.string()));
    dfu::Result<dfu::DfuDevice> opened = dfu::DfuDevice::open(*bus, devicePath);
    if (!opened.ok()) {
        std::fprintf(stderr, "the bench device cannot be opened: %s\n", dfu::resultCodeMeaning(opened.code()));
        return 1;
    }
    const dfu::Result<std::vector<dfu::MappingEntry>> mapping = opened->readMapping();
    if (!mapping.ok() || mapping->empty()) {
        std::fprintf(stderr, "the bench device's memory map cannot be read\n");
        return 1;
    }
    const dfu::MappingEntry& target = mapping->front();
    dfu::BackgroundOperations operations(bus);

    // The filter works on the image it is handed, so erase and upgrade each get their own copy.
    dfu::Image eraseImage = makeImage();
    dfu::Image downloadImage = eraseImage;
    dfu::filterImageForOperation(eraseImage, target, dfu::OperationCode::erase, false);
    dfu::filterImageForOperation(downloadImage, target, dfu::OperationCode::upgrade, false);
    dfu::DfuOperationContext context;
    context.path = devicePath;
    context.operation = dfu::OperationCode::erase;
    context.image = std::make_shared<const dfu::Image>(eraseImage);
    const Phase erase = runPhase(operations, device, context);
    context.operation = dfu::OperationCode::upgrade;
    context.image = std::make_shared<const dfu::Image>(downloadImage);
    const Phase download = runPhase(operations, device, context);

    // Only the first element is compared, and it has to be the full 524288 bytes long to match
    // what is read back.
    const bool written = device.readInternalFlash(0x08000000, imageSize) == downloadImage.elements[0].data;
    std::printf("512 KiB image, transfer size %u, device poll %u ms per block, %u ms per erased sector\n",
                knobs.transferSize, knobs.downloadPollMs, knobs.erasePollMs);
    print("erase", erase);
    print("download", download);
    std::printf("throughput %.1f KiB/s (download), %.1f KiB/s (erase and download); image %s\n",
                512.0 / download.seconds, 512.0 / (erase.seconds + download.seconds), written ? "verified" : "WRONG");
    // A wrong image fails the run even if both operations reported success, so the exit status
    // also serves as a check.
    return erase.ok && download.ok && written ? 0 : 1;
}
