/*
 * Answers the USB control requests of a simulated DFU boot loader, keeping its memory as flash
 * regions selected by alternate setting. handle() sorts each request into standard or DFU class
 * requests. A download only records a pending operation; the status polls that follow announce its
 * duration and, once that has passed, execute it against the selected region. The outcome lives in
 * state_ and status_, which the next status answer carries to the host. Bus changes are left in
 * event_ for the caller to collect with takeEvent(), and the knobs inject faults along the way.
 */
#include "boot_loader.h"

#include <algorithm>
#include <utility>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// DFU states and status codes, as the wire carries them.
constexpr uint8_t dfuIdle = 2, downloadSync = 3, downloadBusy = 4, downloadIdle = 5, manifestSync = 6, manifest = 7,
                  uploadIdle = 9, dfuError = 10;
constexpr uint8_t errTarget = 1, errWrite = 3, errErase = 4, errCheckErased = 5, errStalledPacket = 15;

constexpr uint8_t commandSetAddress = 0x21, commandErase = 0x41, commandReadUnprotect = 0x92;
constexpr uint8_t stringManufacturer = 1, stringProduct = 2, stringSerial = 3, firstInterfaceString = 4;
constexpr uint16_t languageUsEnglish = 0x0409;

// Position in the result is the alternate setting: 0 is the flash, 1 the option bytes. The lambda
// carries the address from one add() to the next, so sectors are contiguous: 4 x 16 KiB + 64 KiB
// put the first 128 KiB sector at 0x08020000, and the whole comes to 1 MiB.
std::vector<FlashRegion> makeRegions() {
    std::vector<FlashSector> flash;
    uint32_t address = 0x08000000;
    const auto add = [&](int count, uint32_t size) {
        for (int i = 0; i < count; ++i, address += size) flash.push_back({address, size, true, true});
    };
    add(4, 16 * 1024);
    add(1, 64 * 1024);
    add(7, 128 * 1024);
    std::vector<FlashRegion> regions;
    regions.emplace_back("Internal Flash  ", std::move(flash));
    regions.emplace_back("Option Bytes  ", std::vector<FlashSector>{{0x1FFFC000, 16, false, true}});
    return regions;
}

void appendWord(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// The length byte and the loop share the 254 limit, so a text beyond 126 characters is cut and its
// length still matches; "SIM-DFU" gives 2 + 2 * 7 = 16 bytes. Going through uint8_t keeps a
// negative char from sign-extending into the high byte.
std::vector<uint8_t> stringDescriptor(const std::string& text) {
    std::vector<uint8_t> out{static_cast<uint8_t>(std::min<size_t>(2 + 2 * text.size(), 254)), 3};
    for (size_t i = 0; i < text.size() && out.size() + 2 <= 254; ++i) appendWord(out, static_cast<uint8_t>(text[i]));
    return out;
}

// Reads four bytes without checking, so the caller must have made sure of the size.
uint32_t littleEndian32(std::span<const uint8_t> bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace

// addressPointer_ is computed from regions_, and members are initialised in the order the class
// declares them, so regions_ has to stay declared ahead of it.
BootLoader::BootLoader(DfuKnobs knobs)
    : knobs_(std::move(knobs)), regions_(makeRegions()), state_(dfuIdle), addressPointer_(regions_.front().base()) {}

// Returns the protocol to its start only. Flash contents, the fault counters, the announced poll
// total and the write span marks survive.
void BootLoader::reset() {
    alternate_ = 0;
    state_ = dfuIdle;
    status_ = 0;
    pending_ = Pending::none;
    addressPointer_ = regions_.front().base();
    event_ = BusEvent::none;
}

// Nothing until both marks exist, so an image sent without an erase has no span.
std::optional<std::chrono::nanoseconds> BootLoader::writeSpan() const {
    if (!firstEraseAt_ || !manifestAt_) return std::nullopt;
    return *manifestAt_ - *firstEraseAt_;
}

void BootLoader::startWriteSpan() {
    firstEraseAt_.reset();
    manifestAt_.reset();
}

// Taking the event clears it, so each one is reported once; an event not taken is overwritten by
// the next.
BusEvent BootLoader::takeEvent() { return std::exchange(event_, BusEvent::none); }

// Counts each fault on its own, so that "fail four times, then work" can be staged.
bool BootLoader::fires(bool knob, uint32_t& fired) const {
    // With times = 2 and no repeat, the counter goes 0, 1, 2 and the third call returns false.
    if (!knob || (fired >= knobs_.faults.times && !knobs_.faults.repeat)) return false;
    // Stops at the maximum, since wrapping to 0 would lose count of a repeating fault.
    if (fired < UINT32_MAX) ++fired;
    return true;
}

UsbAnswer BootLoader::handle(const UsbSetup& setup, std::span<const uint8_t> data) {
    // Bits 5 and 6 hold the request type: 0x00 is standard, 0x20 is class. Class requests must
    // also address an interface (recipient 1), and that interface must be 0.
    const uint8_t kind = setup.requestType & 0x60;
    if (kind == 0x00) return standardRequest(setup);
    if (kind == 0x20 && (setup.requestType & 0x1F) == 1 && setup.index == 0) return classRequest(setup, data);
    return UsbAnswer::refused();
}

UsbAnswer BootLoader::standardRequest(const UsbSetup& setup) {
    switch (setup.request) {
        case 0:  // GET_STATUS
            return UsbAnswer::accepted({0, 0});
        case 6:
            return descriptor(setup);
        case 9:  // SET_CONFIGURATION
            return setup.value <= 1 ? UsbAnswer::accepted() : UsbAnswer::refused();
        case 11:  // SET_INTERFACE
            // Alternate settings index regions_, so this bound is what keeps regions_[alternate_]
            // valid in upload() and execute().
            if (setup.index != 0 || setup.value >= regions_.size()) return UsbAnswer::refused();
            alternate_ = static_cast<uint8_t>(setup.value);
            return UsbAnswer::accepted();
        default:
            return UsbAnswer::refused();
    }
}

UsbAnswer BootLoader::descriptor(const UsbSetup& setup) const {
    const auto type = static_cast<uint8_t>(setup.value >> 8);
    const auto index = static_cast<uint8_t>(setup.value & 0xFF);
    if (type == 1) {
        std::vector<uint8_t> device{18, 1, 0x00, 0x02, 0, 0, 0, 64};
        appendWord(device, 0x0483);
        appendWord(device, 0xDF11);
        appendWord(device, 0x2200);
        device.insert(device.end(), {stringManufacturer, stringProduct,
                                     static_cast<uint8_t>(knobs_.serial.empty() ? 0 : stringSerial), 1});
        return UsbAnswer::accepted(std::move(device));
    }
    if (type == 2 && index == 0) {
        // Bytes 2 and 3 are the total length, left at 0 here and filled in once everything is
        // appended: 9 + 2 * 9 + 9 = 36 with two regions. The alternates all belong to interface 0,
        // hence the single interface count.
        std::vector<uint8_t> configuration{9, 2, 0, 0, 1, 1, 0, 0xC0, 50};
        for (size_t i = 0; i < regions_.size(); ++i) {
            configuration.insert(configuration.end(), {9, 4, 0, static_cast<uint8_t>(i), 0, 0xFE, 1, 2,
                                                       static_cast<uint8_t>(firstInterfaceString + i)});
        }
        configuration.insert(configuration.end(), {9, 0x21, 0x0B, 0xFF, 0x00});
        appendWord(configuration, knobs_.transferSize);
        appendWord(configuration, 0x011A);
        configuration[2] = static_cast<uint8_t>(configuration.size() & 0xFF);
        configuration[3] = static_cast<uint8_t>(configuration.size() >> 8);
        return UsbAnswer::accepted(std::move(configuration));
    }
    if (type != 3) return UsbAnswer::refused();
    if (index == 0) return UsbAnswer::accepted({4, 3, languageUsEnglish & 0xFF, languageUsEnglish >> 8});
    if (index == stringManufacturer) return UsbAnswer::accepted(stringDescriptor("vardex-bench"));
    if (index == stringProduct) return UsbAnswer::accepted(stringDescriptor("Simulated manikin boot loader"));
    if (index == stringSerial && !knobs_.serial.empty()) return UsbAnswer::accepted(stringDescriptor(knobs_.serial));
    // Wraps to a huge value for an index below firstInterfaceString, which is why the condition
    // below tests the index as well.
    const size_t region = static_cast<size_t>(index) - firstInterfaceString;
    if (index >= firstInterfaceString && region < regions_.size()) {
        return UsbAnswer::accepted(stringDescriptor(regions_[region].describe()));
    }
    return UsbAnswer::refused();
}

UsbAnswer BootLoader::classRequest(const UsbSetup& setup, std::span<const uint8_t> data) {
    switch (setup.request) {
        case 1:
            return download(setup, data);
        case 2:
            return upload(setup);
        case 3:
            return getStatus();
        case 4:  // CLRSTATUS
            // Only an error can be cleared; in another state the request itself puts the device
            // into the error state.
            if (state_ != dfuError) return stallWithError();
            state_ = dfuIdle;
            status_ = 0;
            return UsbAnswer::accepted();
        case 5:
            return UsbAnswer::accepted({state_});
        case 6:  // ABORT
            if (state_ != dfuIdle && state_ != downloadIdle && state_ != uploadIdle) return stallWithError();
            state_ = dfuIdle;
            return UsbAnswer::accepted();
        default:  // DETACH means nothing in DFU mode
            return stallWithError();
    }
}

// Refusing a class request also moves to dfuError, so the host must send CLRSTATUS before it can
// download again. Refused standard requests leave the state alone.
UsbAnswer BootLoader::stallWithError() {
    state_ = dfuError;
    status_ = errStalledPacket;
    return UsbAnswer::refused();
}

void BootLoader::fail(uint8_t status) {
    state_ = dfuError;
    status_ = status;
}

UsbAnswer BootLoader::download(const UsbSetup& setup, std::span<const uint8_t> data) {
    if (state_ != dfuIdle && state_ != downloadIdle) return stallWithError();
    // An empty download ends the transfer, whatever its block number; the next status poll starts
    // the manifest. Later code may therefore rely on data[0] existing.
    if (data.empty()) {
        state_ = manifestSync;
        return UsbAnswer::accepted();
    }
    if (setup.value == 0) return downloadCommand(data);
    if (setup.value == 1) return stallWithError();
    return downloadData(setup.value, data);
}

UsbAnswer BootLoader::downloadCommand(std::span<const uint8_t> data) {
    // Five bytes are a command and a little-endian address: 21 00 00 02 08 sets 0x08020000. An
    // erase command alone means the whole region. The address is not checked until execute().
    if (data[0] == commandSetAddress && data.size() == 5) {
        pending_ = Pending::setAddress;
    } else if (data[0] == commandErase && data.size() == 5) {
        pending_ = Pending::erasePage;
        if (fires(knobs_.faults.unplugDuringErase, eraseUnplugFired_)) event_ = BusEvent::unplugForAWhile;
    } else if ((data[0] == commandErase || data[0] == commandReadUnprotect) && data.size() == 1) {
        pending_ = Pending::massErase;
    } else {
        return stallWithError();
    }
    // Only the first erase sets the mark; later ones must not shorten the span.
    if (pending_ != Pending::setAddress && !firstEraseAt_) firstEraseAt_ = Clock::now();
    pendingAddress_ = data.size() == 5 ? littleEndian32(data.subspan(1)) : 0;
    pendingPollMs_ = pending_ == Pending::setAddress ? knobs_.downloadPollMs : knobs_.erasePollMs;
    state_ = downloadSync;
    return UsbAnswer::accepted();
}

UsbAnswer BootLoader::downloadData(uint16_t block, std::span<const uint8_t> data) {
    if (data.size() > knobs_.transferSize) return stallWithError();
    // The block is compared first, so other blocks do not use up the fault's count.
    if (knobs_.faults.stallOnBlock == block && fires(true, blockStallFired_)) return stallWithError();
    if (fires(knobs_.faults.unplugDuringDownload, downloadUnplugFired_)) event_ = BusEvent::unplugForAWhile;
    const bool failBlock = knobs_.faults.errorOnBlock == block && fires(true, blockErrorFired_);
    pending_ = failBlock ? Pending::fail : Pending::write;
    // Data blocks start at number 2, as download() keeps 0 and 1 away. With 2048-byte transfers
    // and the pointer at 0x08000000, block 3 lands at 0x08000800.
    pendingAddress_ = static_cast<uint32_t>(addressPointer_ + uint64_t{block - 2u} * knobs_.transferSize);
    pendingData_.assign(data.begin(), data.end());
    pendingPollMs_ = knobs_.downloadPollMs;
    state_ = downloadSync;
    return UsbAnswer::accepted();
}

UsbAnswer BootLoader::upload(const UsbSetup& setup) {
    if (state_ != dfuIdle && state_ != uploadIdle) return stallWithError();
    if (setup.value == 0) {
        state_ = uploadIdle;
        return UsbAnswer::accepted({0x00, commandSetAddress, commandErase, commandReadUnprotect});
    }
    if (setup.value == 1 || setup.length > knobs_.transferSize) return stallWithError();
    // Computed in 64 bits so that an address past the 32-bit range is seen and refused before the
    // casts below.
    const uint64_t address = addressPointer_ + uint64_t{setup.value - 2u} * knobs_.transferSize;
    const FlashRegion& region = regions_[alternate_];
    if (address > UINT32_MAX || !region.contains(static_cast<uint32_t>(address), setup.length)) return stallWithError();
    state_ = uploadIdle;
    return UsbAnswer::accepted(region.read(static_cast<uint32_t>(address), setup.length));
}

// The flash takes a bit wrong without noticing: only a read-back can tell.
void BootLoader::corruptIfAsked() {
    const std::optional<uint32_t> target = knobs_.faults.corruptByteAt;
    // The lower bound is tested first because the unsigned subtraction would wrap otherwise. For
    // 2048 bytes at 0x08000800, 0x08000FFF is hit and 0x08001000 is not.
    if (!target || *target < pendingAddress_ || *target - pendingAddress_ >= pendingData_.size()) return;
    if (!fires(true, corruptionFired_)) return;
    uint8_t& byte = pendingData_[*target - pendingAddress_];
    byte = static_cast<uint8_t>(~byte);
}

// The poll time goes out as three bytes, low first: 500 ms is F4 01 00. It reads state_ at the
// time of the call, so callers change the state beforehand.
UsbAnswer BootLoader::statusAnswer(uint32_t pollMs) const {
    return UsbAnswer::accepted({status_, static_cast<uint8_t>(pollMs & 0xFF),
                                static_cast<uint8_t>((pollMs >> 8) & 0xFF), static_cast<uint8_t>((pollMs >> 16) & 0xFF),
                                state_, 0});
}

// Status polls drive the device: the first after a download starts the busy time, and one after
// busyUntil_ does the work and reports its outcome. A host that never polls leaves the operation
// undone.
UsbAnswer BootLoader::getStatus() {
    const Clock::time_point now = Clock::now();
    if (state_ == downloadSync) {
        state_ = downloadBusy;
        busyUntil_ = now + std::chrono::milliseconds(pendingPollMs_);
        announcedPollMs_ += pendingPollMs_;
        return statusAnswer(pendingPollMs_);
    }
    if (state_ == downloadBusy) {
        if (now < busyUntil_) {
            // Rounded up, so a busy device never announces 0 ms: 0.3 ms left becomes 1. This
            // remainder is not added to announcedPollMs_, which already holds the full time.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(busyUntil_ - now).count();
            return statusAnswer(static_cast<uint32_t>(left));
        }
        execute();
        return statusAnswer(0);
    }
    if (state_ == manifestSync) {
        state_ = manifest;
        event_ = BusEvent::leaveDfuMode;
        manifestAt_ = Clock::now();
        return statusAnswer(0);
    }
    return statusAnswer(0);
}

void BootLoader::execute() {
    FlashRegion& region = regions_[alternate_];
    // Set before the work so that fail() can replace it with dfuError.
    state_ = downloadIdle;
    FlashResult result = FlashResult::ok;
    switch (pending_) {
        case Pending::setAddress:
            if (!region.contains(pendingAddress_, 1)) return fail(errTarget);
            addressPointer_ = pendingAddress_;
            break;
        case Pending::erasePage:
            // This fault applies to sector erases only; a mass erase ignores the knob.
            if (fires(knobs_.faults.eraseFailure, eraseFaultFired_)) return fail(errErase);
            result = region.eraseSector(pendingAddress_);
            break;
        case Pending::massErase:
            result = region.eraseAll();
            break;
        case Pending::write:
            corruptIfAsked();
            result = region.write(pendingAddress_, pendingData_);
            break;
        case Pending::fail:
            // Fails before touching the region, so the block's data is not stored.
            return fail(errWrite);
        case Pending::none:
            break;
    }
    pending_ = Pending::none;
    if (result == FlashResult::notErased) return fail(errCheckErased);
    if (result != FlashResult::ok) return fail(errTarget);
}

}  // namespace bench
