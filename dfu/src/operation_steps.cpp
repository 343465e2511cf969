/*
 * Runs one operation on a DFU device, from opening it to the final result. Session wraps the
 * opened device: it reports requests in the shared progress, sends them, and polls the status
 * until the device's state machine settles. The erase, upgrade, verify and return routines build
 * on it, after the alternate setting has been selected and the device brought to idle. A stop
 * request ends waits and loops early with success, so the stop token has to be tested to tell a
 * stopped run from a finished one. One deadline, set once the transfer size is known, limits the
 * waits.
 */
#include "operation_steps.h"

#include <algorithm>
#include <chrono>

#include "dfu/dfu_device.h"
#include "operation_deadline.h"

namespace dfu {
namespace {

using namespace std::chrono_literals;

constexpr auto longestBusyWait = 60s;
constexpr auto unplugWait = 5s;
constexpr auto plugWait = 1500ms;
constexpr auto busPollPeriod = 20ms;
// DfuSe gives block 0 to commands and reserves block 1; from 2 on, a data block lies at the
// address pointer plus (block - 2) times the transfer size.
constexpr uint16_t firstDataBlock = 2;
// Block numbers are 16 bits wide, so the data loops must stop here: one step further would wrap to
// 0, which the device takes as a command.
constexpr uint16_t lastDataBlock = 0xFFFF;
constexpr uint16_t leaveBlock = 2;
constexpr uint16_t detachTimeoutMs = 1000;
constexpr uint8_t canUploadAttribute = 0x02;

uint8_t percentOf(uint64_t done, uint64_t total) {
    // Stops at 99, because runOperation sets 100 once the whole operation has succeeded. For
    // example, 3 of 8 gives 37, and an empty total gives 99.
    if (total == 0 || done >= total) return 99;
    return static_cast<uint8_t>(std::min<uint64_t>(99, done * 100 / total));
}

// One opened device in the middle of an operation: every request is reported in the
// context before it goes out, every status answer after it comes in.
class Session {
public:
    // Keeps references to the device, the progress and the deadline, so all three must outlive the
    // session.
    Session(DfuDevice& device, OperationProgress& progress, std::stop_token stop, const OperationDeadline& deadline)
        : device_(device),
          requests_(device.requests()),
          progress_(progress),
          stop_(std::move(stop)),
          deadline_(deadline) {}

    bool stopped() const { return stop_.stop_requested(); }

    ResultCode selectTarget(uint8_t alternate) {
        progress_.request(RequestCode::selectTarget, alternate);
        const TransferStatus status = device_.usb().selectAlternate(device_.interfaceNumber(), alternate);
        if (status == TransferStatus::gone) return ResultCode::deviceGone;
        return status == TransferStatus::ok ? ResultCode::success : ResultCode::noSuchTarget;
    }

    // Brings the state machine to dfuIDLE from an error, an unfinished transfer or a
    // command still running (left by a stopped operation).
    ResultCode reachIdle() {
        // An idle device returns in the first round; one in error needs two, one to clear and one
        // to confirm. Busy polls use up rounds too, so a device that never settles ends in
        // badStateMachine.
        for (int attempt = 0; attempt < 5; ++attempt) {
            Result<DfuStatus> status = queryStatus();
            if (!status.ok()) return status.code();
            ResultCode step = ResultCode::success;
            switch (status->state()) {
                case DfuState::dfuIdle:
                    return ResultCode::success;
                case DfuState::downloadBusy:
                case DfuState::downloadSync:
                    if (const Waited waited = waitPoll(*status, deadline_.end()); waited != Waited::done) {
                        // A stop is not a failure, so success here does not prove that the device
                        // is idle.
                        return waited == Waited::stopped ? ResultCode::success : ResultCode::retryError;
                    }
                    break;
                case DfuState::dfuError:
                    progress_.request(RequestCode::clearStatus);
                    step = requests_.clearStatus();
                    break;
                default:
                    progress_.request(RequestCode::abort);
                    step = requests_.abort();
                    break;
            }
            // A refused request leaves the device in dfuERROR, which the next round clears.
            if (!succeeded(step) && step != ResultCode::dfuError) return step;
        }
        return ResultCode::badStateMachine;
    }

    // The pointer selects the DfuRequests method to send, such as erasePage or setAddressPointer,
    // which take just an address. The result goes through settle, so success means that the device
    // has finished the command, unless a stop cut the wait short.
    ResultCode command(ResultCode (DfuRequests::*send)(uint32_t), uint32_t address) {
        progress_.request(RequestCode::download, 0, 5);
        return settle((requests_.*send)(address));
    }

    ResultCode writeBlock(uint16_t block, std::span<const uint8_t> data) {
        progress_.request(RequestCode::download, block, static_cast<uint32_t>(data.size()));
        return settle(requests_.download(block, data));
    }

    // Zero-length download and the status query that makes the device manifest.
    ResultCode leave() {
        progress_.request(RequestCode::download, leaveBlock, 0);
        if (const ResultCode sent = requests_.download(leaveBlock, {}); !succeeded(sent)) return sent;
        Result<DfuStatus> status = queryStatus();
        // If the device does answer, it has to be in one of the manifest states; another state
        // means that it has not begun to leave.
        if (status.ok() && status->state() != DfuState::manifest && status->state() != DfuState::manifestSync &&
            status->state() != DfuState::manifestWaitReset) {
            return ResultCode::badStateMachine;
        }
        // A device that resets at once may not answer the query: that is leaving too.
        return status.ok() || status.code() == ResultCode::deviceGone || status.code() == ResultCode::usbFailure
                   ? ResultCode::success
                   : status.code();
    }

    ResultCode detach() {
        progress_.request(RequestCode::detach);
        return requests_.detach(detachTimeoutMs);
    }

    // DfuSe uploads start from dfuIDLE: after the address command, and after the last
    // upload so that the next command or the return finds the device idle.
    ResultCode abortToIdle() {
        progress_.request(RequestCode::abort);
        return requests_.abort();
    }

    // A refused upload is recorded with the status that explains it and cleared, so the
    // device stays usable (an erase and a new attempt, or a return).
    Result<std::vector<uint8_t>> readBlock(uint16_t block, uint16_t length) {
        progress_.request(RequestCode::upload, block, length);
        Result<std::vector<uint8_t>> data = requests_.upload(block, length);
        if (!data.ok() && data.code() == ResultCode::dfuError) {
            // The status is read before the clear, because clearing removes the error to be
            // recorded. The caller still gets the upload's dfuError, whatever comes of the
            // recovery.
            if (queryStatus().ok()) {
                progress_.request(RequestCode::clearStatus, block, length);
                requests_.clearStatus();
            }
        }
        return data;
    }

private:
    enum class Waited { done, stopped, outOfTime };

    // Waits the poll time-out the device asked for, but never past `limit`: a device may
    // ask for hours.
    Waited waitPoll(const DfuStatus& status, OperationClock::TimePoint limit) {
        OperationClock& clock = deadline_.clock();
        const OperationClock::TimePoint now = clock.now();
        // Testing this first keeps the wait below positive. If the device asks for 3 s with 1 s
        // left, the wait lasts 1 s and counts as done, and the next look at the clock finds the
        // limit reached.
        if (now >= limit) return Waited::outOfTime;
        const OperationClock::Duration asked = std::chrono::milliseconds(status.pollTimeoutMs());
        if (!clock.wait(std::min(asked, limit - now), stop_)) return Waited::stopped;
        return Waited::done;
    }

    Result<DfuStatus> queryStatus() {
        // requestOnBlock leaves the block and length of the transfer under way visible in the
        // context. A failed query keeps the last good status there.
        progress_.requestOnBlock(RequestCode::getStatus);
        Result<DfuStatus> status = requests_.getStatus();
        if (status.ok()) progress_.status(*status);
        return status;
    }

    // After a download: learns why a refused request was refused, or waits out the
    // busy states until the device is idle again.
    ResultCode settle(ResultCode sent) {
        // A refusal is not returned yet, because the status read below explains it. After other
        // failures, such as a lost device, there is nothing to ask.
        if (!succeeded(sent) && sent != ResultCode::dfuError) return sent;
        // The limit is the earlier of 60 s from now and the operation's end, so one stuck block
        // cannot use up a long budget.
        const OperationClock::TimePoint limit = deadline_.within(longestBusyWait);
        while (deadline_.clock().now() < limit) {
            // In DfuSe the first status query after a download starts the erase or write, and
            // later ones learn when it is done, so the query is needed even for a fast device.
            Result<DfuStatus> status = queryStatus();
            if (!status.ok()) return status.code();
            switch (status->state()) {
                case DfuState::downloadIdle:
                    // A device may report download idle although it refused the request; the
                    // refusal still decides the result.
                    return succeeded(sent) ? ResultCode::success : ResultCode::dfuError;
                case DfuState::downloadBusy:
                case DfuState::downloadSync:
                    if (const Waited waited = waitPoll(*status, limit); waited != Waited::done) {
                        return waited == Waited::stopped ? ResultCode::success : ResultCode::retryError;
                    }
                    break;
                case DfuState::dfuError:
                    recoverFromError();
                    return ResultCode::dfuError;
                default:
                    return ResultCode::badStateMachine;
            }
        }
        return ResultCode::retryError;
    }

    // Clears the error so the next attempt starts clean; the context keeps the status
    // that explains the failure.
    void recoverFromError() { requests_.clearStatus(); }

    DfuDevice& device_;
    DfuRequests requests_;
    OperationProgress& progress_;
    std::stop_token stop_;
    const OperationDeadline& deadline_;
};

// Sends one erase for each sector that filterImageForOperation listed, letting each settle before
// the next goes out. The percentage is set before the erase, so four sectors show 0, 25, 50 and
// 75.
ResultCode erase(Session& session, const Image& image, OperationProgress& progress) {
    const auto& sectors = image.eraseSectors;
    for (size_t i = 0; i < sectors.size() && !session.stopped(); ++i) {
        progress.percent(percentOf(i, sectors.size()));
        if (const ResultCode erased = session.command(&DfuRequests::erasePage, sectors[i].address);
            !succeeded(erased)) {
            return erased;
        }
    }
    return ResultCode::success;
}

// Writes one element as runs of numbered blocks, each run after a command that sets the address. A
// new run is needed when the block numbers are used up: at 2048 bytes a block, a run holds 65534
// blocks or 134213632 bytes. The written count carries over between elements, so the percentage
// covers the whole image.
ResultCode writeElement(Session& session, const ImageElement& element, uint16_t transferSize, uint64_t& written,
                        uint64_t total, OperationProgress& progress) {
    size_t offset = 0;
    while (offset < element.data.size() && !session.stopped()) {
        const auto pointer = static_cast<uint32_t>(element.address + offset);
        if (const ResultCode set = session.command(&DfuRequests::setAddressPointer, pointer); !succeeded(set))
            return set;
        for (uint16_t block = firstDataBlock; offset < element.data.size() && !session.stopped(); ++block) {
            const size_t length = std::min<size_t>(transferSize, element.data.size() - offset);
            const auto chunk = std::span<const uint8_t>(element.data).subspan(offset, length);
            if (const ResultCode done = session.writeBlock(block, chunk); !succeeded(done)) return done;
            offset += length;
            written += length;
            progress.percent(percentOf(written, total));
            if (block == lastDataBlock) break;
        }
    }
    return ResultCode::success;
}

// Sends no erase commands: sectors that need erasing have to be wiped by an erase operation
// beforehand.
ResultCode upgrade(Session& session, const Image& image, uint16_t transferSize, OperationProgress& progress) {
    uint64_t written = 0;
    const uint64_t total = image.size();
    for (const ImageElement& element : image.elements) {
        const ResultCode done = writeElement(session, element, transferSize, written, total, progress);
        if (!succeeded(done)) return done;
        if (session.stopped()) break;
    }
    return ResultCode::success;
}

// Reads one element back, block by block from its start address, and compares.
ResultCode verifyElement(Session& session, const ImageElement& element, uint16_t transferSize, uint64_t& verified,
                         uint64_t total, OperationProgress& progress, bool& anyRead) {
    size_t offset = 0;
    while (offset < element.data.size() && !session.stopped()) {
        const auto pointer = static_cast<uint32_t>(element.address + offset);
        if (const ResultCode set = session.command(&DfuRequests::setAddressPointer, pointer); !succeeded(set))
            return set;
        // The address command leaves the device in its download idle state, where it does not
        // accept an upload.
        if (const ResultCode idle = session.abortToIdle(); !succeeded(idle)) return idle;
        for (uint16_t block = firstDataBlock; offset < element.data.size() && !session.stopped(); ++block) {
            const auto length = static_cast<uint16_t>(std::min<size_t>(transferSize, element.data.size() - offset));
            const Result<std::vector<uint8_t>> read = session.readBlock(block, length);
            // A boot loader that refuses the very first upload does not read memory back.
            if (!read.ok())
                return !anyRead && read.code() == ResultCode::dfuError ? ResultCode::unsupported : read.code();
            // Shared between elements: once a block has been read, a later refusal is reported as
            // an error and not as missing support.
            anyRead = true;
            const auto expected = std::span<const uint8_t>(element.data).subspan(offset, length);
            // Giving the end of both ranges makes a short answer a mismatch: 1000 matching bytes
            // where 2048 were expected put the first difference at offset 1000 of the block. Extra
            // bytes are ignored.
            const auto differs = std::mismatch(expected.begin(), expected.end(), read->begin(), read->end());
            if (differs.first != expected.end()) {
                const auto at = static_cast<size_t>(differs.first - expected.begin());
                progress.difference(static_cast<uint32_t>(element.address + offset + at));
                return ResultCode::verifyMismatch;
            }
            offset += length;
            verified += length;
            progress.percent(percentOf(verified, total));
            if (block == lastDataBlock) break;
        }
        if (const ResultCode idle = session.abortToIdle(); !succeeded(idle)) return idle;
    }
    return ResultCode::success;
}

// The DfuSe upload of everything the image holds, compared with the image.
ResultCode verify(Session& session, const DfuDevice& device, const Image& image, uint16_t transferSize,
                  OperationProgress& progress) {
    Result<DfuFunctionalDescriptor> functional = device.dfuDescriptor();
    if (!functional.ok()) return functional.code();
    if ((functional->attributes() & canUploadAttribute) == 0) return ResultCode::unsupported;
    uint64_t verified = 0;
    bool anyRead = false;
    for (const ImageElement& element : image.elements) {
        const ResultCode done =
            verifyElement(session, element, transferSize, verified, image.size(), progress, anyRead);
        if (!succeeded(done)) return done;
        if (session.stopped()) break;
    }
    return ResultCode::success;
}

bool portPresent(const std::vector<std::string>& ports, const std::string& port) {
    return std::find(ports.begin(), ports.end(), port) != ports.end();
}

// Waits for the device to leave the bus, then briefly for it to come back, and records
// the path it came back under (unchanged when it returns without a DFU interface).
ResultCode awaitReenumeration(UsbBus& bus, const std::string& port, OperationProgress& progress, std::stop_token stop,
                              const OperationDeadline& deadline) {
    OperationClock& clock = deadline.clock();
    progress.request(RequestCode::awaitUnplug);
    OperationClock::TimePoint limit = deadline.within(unplugWait);
    // ports lists devices with a DFU interface, so a device that is already back as a plain
    // application counts as gone, even if no poll saw the port empty.
    while (portPresent(bus.ports(), port)) {
        // Running out of time is a failure here, since the device never left. In the second wait
        // it is success: the device has gone, and an application need not bring up USB at all.
        if (clock.now() >= limit) return ResultCode::retryError;
        if (!clock.wait(busPollPeriod, stop)) return ResultCode::success;
    }
    progress.percent(90);
    progress.request(RequestCode::awaitPlug);
    limit = deadline.within(plugWait);
    // Whatever comes back on the port ends the wait: the application has no DFU interface.
    while (!portPresent(bus.attachedPorts(), port)) {
        if (clock.now() >= limit) return ResultCode::success;
        if (!clock.wait(busPollPeriod, stop)) return ResultCode::success;
    }
    progress.request(RequestCode::identifyAfterReenumeration);
    // Failing to open or identify the device is not an error; the path in the context then stays
    // as it was.
    if (std::unique_ptr<UsbDevice> device = bus.open(port)) {
        if (std::optional<DfuInterface> identity = identifyDevice(*device, port)) progress.path(identity->path);
    }
    return ResultCode::success;
}

ResultCode returnToApplication(Session& session, const DfuOperationContext& context, UsbBus& bus,
                               const std::string& port, OperationProgress& progress, std::stop_token stop,
                               const OperationDeadline& deadline) {
    if (context.image) {
        // When told to leave, a DfuSe boot loader starts the application at the address pointer,
        // so the start address has to be set first. Without an image, the pointer stays as the
        // device has it.
        const ResultCode set = session.command(&DfuRequests::setAddressPointer, context.image->startAddress);
        if (!succeeded(set)) return set;
    }
    progress.percent(50);
    if (const ResultCode left = session.leave(); !succeeded(left)) return left;
    return awaitReenumeration(bus, port, progress, std::move(stop), deadline);
}

Result<uint16_t> transferSizeOf(const DfuDevice& device) {
    Result<DfuFunctionalDescriptor> functional = device.dfuDescriptor();
    if (!functional.ok()) return functional.code();
    // Zero is refused because the block loops would then never advance.
    if (functional->transferSize() == 0) return ResultCode::badDescriptor;
    return functional->transferSize();
}

ResultCode runOnDevice(DfuDevice& device, UsbBus& bus, OperationProgress& progress, std::stop_token stop,
                       OperationClock& clock) {
    const DfuOperationContext context = progress.initial();
    Result<uint16_t> transferSize = transferSizeOf(device);
    if (!transferSize.ok()) return transferSize.code();
    progress.transferSize(*transferSize);
    const OperationDeadline deadline(clock, operationBudget(context.operation, context.image.get(), *transferSize));
    Session session(device, progress, stop, deadline);
    // Detach goes out without selecting an alternate or seeking idle: DFU defines it for a device
    // still running its application, whose state machine is not yet in DFU mode.
    if (context.operation == OperationCode::detach) return session.detach();
    const uint8_t alternate = context.image ? context.image->alternate : 0;
    if (const ResultCode selected = session.selectTarget(alternate); !succeeded(selected)) return selected;
    if (const ResultCode idle = session.reachIdle(); !succeeded(idle)) return idle;
    switch (context.operation) {
        // Erase, upgrade and upload dereference the image, so the context must carry one; a return
        // can do without.
        case OperationCode::erase:
            return erase(session, *context.image, progress);
        case OperationCode::upgrade:
            return upgrade(session, *context.image, *transferSize, progress);
        case OperationCode::upload:
            return verify(session, device, *context.image, *transferSize, progress);
        case OperationCode::returnToApplication:
            return returnToApplication(session, context, bus, device.identity().portPath, progress, stop, deadline);
        default:
            return ResultCode::unsupported;
    }
}

}  // namespace

ResultCode runOperation(UsbBus& bus, OperationProgress& progress, std::stop_token stop, OperationClock& clock) {
    progress.request(RequestCode::openDevice);
    Result<DfuDevice> device = DfuDevice::open(bus, progress.initial().path);
    if (!device.ok()) return device.code() == ResultCode::noSuchDevice ? ResultCode::deviceGone : device.code();
    const ResultCode outcome = runOnDevice(*device, bus, progress, stop, clock);
    // A stopped run also returns success but keeps its last percentage, which sets it apart from a
    // completed one.
    if (succeeded(outcome) && !stop.stop_requested()) progress.percent(100);
    return outcome;
}

}  // namespace dfu
