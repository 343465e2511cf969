// Public operations: each builds its request and queues one task.
#include "busmate/Busmate.h"

#include "BusmateFrame.h"
#include "BusmateImpl.h"
#include "ImageFile.h"
#include "SendFrames.h"
#include "SerialProxy.h"

namespace NV_CAN {

namespace {

// The largest 48-bit number: set_unique_id has room for six bytes, data[2..7].
constexpr uint64_t UNIQUE_ID_LIMIT = 0xFFFFFFFFFFFFull;
// READ, WRITE and DELETE travel as the sub-command in data[2] of a configuration frame.
constexpr uint8_t READ = 0;
constexpr uint8_t WRITE = 1;
constexpr uint8_t DELETE = 2;
constexpr uint8_t NODE_ID_PARAMETER = 7;
constexpr uint8_t FIRST_WALKED_PARAMETER = 1;

}  // namespace

Busmate::Busmate() : impl_(std::make_unique<Impl>()) {}

// Takes an Impl built by the caller, which can carry its own queue, lock names and timings instead
// of the process-wide queue that the default constructor ends up with.
Busmate::Busmate(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defaulted here and not in the class, because unique_ptr can delete an Impl only where that type
// is complete.
Busmate::~Busmate() = default;

std::string Busmate::openSerialport(uint8_t port) {
    impl_->bus.attach(nullptr);  // the old proxy gives the port lock back first
    // While the new proxy is being built the bus has no transport: writes are dropped and reads
    // return null after a short pause.
    auto proxy = std::make_unique<SerialProxy>(static_cast<int>(port));
    // The name must be read before the proxy is moved into the bus, since the pointer is null
    // afterwards.
    std::string name = proxy->getPortname();
    impl_->bus.attach(std::move(proxy));
    return name;
}

std::string Busmate::openSerialport(const std::string& devicePath) {
    // Same order as in the overload for port numbers: detach, build, read the name, attach.
    impl_->bus.attach(nullptr);
    auto proxy = std::make_unique<SerialProxy>(devicePath);
    std::string name = proxy->getPortname();
    impl_->bus.attach(std::move(proxy));
    return name;
}

// A size other than 2 or 4 is refused at once, with no task queued and no callback made. As with
// the other operations, true means only that the task was queued and an executor runs, not that
// the node has answered.
bool Busmate::writeConfigParameter(uint8_t node, uint8_t parameter, uint8_t size, uint32_t value,
                                   TaskCallback callback) {
    can_frame* frame = nullptr;
    if (size == 2) {
        // The cast selects the 16-bit overload, which sends two value bytes (length 6), and it
        // drops the upper half: 0x12345 goes out as 0x2345. Passing the value uncast, as for size
        // 4, sends four bytes (length 8).
        frame = busmate_frame::make_config_mem(node, WRITE, parameter, static_cast<uint16_t>(value));
    } else if (size == 4) {
        frame = busmate_frame::make_config_mem(node, WRITE, parameter, value);
    } else {
        return false;
    }
    return impl_->executeTask(
        std::make_unique<TaskStructure>(impl_.get(), node, ConfigMem, std::move(callback), frame));
}

// A read carries no value bytes, so its frame has length 4; the same goes for a deletion.
bool Busmate::readConfigParameter(uint8_t node, uint8_t parameter, TaskCallback callback) {
    return impl_->executeTask(std::make_unique<TaskStructure>(impl_.get(), node, ConfigMem, std::move(callback),
                                                              busmate_frame::make_config_mem(node, READ, parameter)));
}

bool Busmate::deleteConfigParameter(uint8_t node, uint8_t parameter, TaskCallback callback) {
    return impl_->executeTask(std::make_unique<TaskStructure>(impl_.get(), node, ConfigMem, std::move(callback),
                                                              busmate_frame::make_config_mem(node, DELETE, parameter)));
}

// The request names only the first parameter. The task id ReadAllConfigMem, not the frame, sets
// this apart from a single read, as data[0] is ConfigMem in both.
bool Busmate::readallConfigParameters(uint8_t node, TaskCallback callback) {
    return impl_->executeTask(
        std::make_unique<TaskStructure>(impl_.get(), node, ReadAllConfigMem, std::move(callback),
                                        busmate_frame::make_config_mem(node, READ, FIRST_WALKED_PARAMETER)));
}

bool Busmate::getUniqueId(uint8_t node, TaskCallback callback) {
    return impl_->executeTask(std::make_unique<TaskStructure>(impl_.get(), node, GetUniqueId, std::move(callback),
                                                              busmate_frame::make_basic(GetUniqueId, node)));
}

bool Busmate::setUniqueId(uint8_t node, uint64_t uniqueId, TaskCallback callback) {
    // Larger values must stop here, because the builder keeps only the low 48 bits:
    // 0x1000000000000 would go out as 0.
    if (uniqueId > UNIQUE_ID_LIMIT) {
        return false;
    }
    return impl_->executeTask(std::make_unique<TaskStructure>(impl_.get(), node, SetUniqueId, std::move(callback),
                                                              busmate_frame::make_basic(SetUniqueId, node, uniqueId)));
}

// The module is passed twice: as data[2] of the request, where its uint8_t type selects the
// three-byte overload, and as a Loadmodule_Id kept with the task.
bool Busmate::getVersion(uint8_t node, uint8_t module, TaskCallback callback) {
    return impl_->executeTask(std::make_unique<TaskStructure>(impl_.get(), node, GetVersion, std::move(callback),
                                                              busmate_frame::make_basic(GetVersion, node, module),
                                                              static_cast<Loadmodule_Id>(module)));
}

bool Busmate::discoverBootloaders(TaskCallback callback) {
    // Discovery is not aimed at one node, so both the task and data[1] of the request carry 0.
    return impl_->executeTask(std::make_unique<TaskStructure>(impl_.get(), 0, Discover, std::move(callback),
                                                              busmate_frame::make_discover(0)));
}

bool Busmate::discoverApplications(TaskCallback callback) {
    return impl_->executeTask(std::make_unique<TaskStructure>(impl_.get(), 0, DiscoverApp, std::move(callback),
                                                              busmate_frame::make_discover_app(0)));
}

bool Busmate::checkduplicates(TaskCallback callback) {
    return impl_->executeTask(std::make_unique<TaskStructure>(impl_.get(), 0, CheckDuplicates, std::move(callback),
                                                              busmate_frame::make_basic(CheckDuplicates, 0)));
}

// The image is read on the calling thread, so a file that cannot be read is reported by the return
// value and nothing is queued. The task starts without a request frame and owns the image bytes,
// so the file is not needed once this returns.
bool Busmate::updateNode(uint8_t node, uint8_t module, const std::string& fileName, TaskCallback callback) {
    std::optional<std::vector<uint8_t>> image = readImageFile(fileName);
    if (!image) {
        return false;
    }
    // Must be taken before the image is moved into the task, which leaves the local vector without
    // its contents.
    const auto length = static_cast<uint32_t>(image->size());
    auto task = std::make_unique<TaskStructure>(impl_.get(), node, UpdateStart, std::move(callback), nullptr,
                                                static_cast<Loadmodule_Id>(module), length);
    task->image = std::move(*image);
    return impl_->executeTask(std::move(task));
}

bool Busmate::invalidateAppAndLib(uint8_t node, TaskCallback callback) {
    return impl_->executeTask(std::make_unique<TaskStructure>(impl_.get(), node, InvalidateAppAndLib,
                                                              std::move(callback),
                                                              busmate_frame::make_basic(InvalidateAppAndLib, node)));
}

bool Busmate::enterBootloader(uint8_t node, TaskCallback callback, bool wait) {
    // The wait flag changes only the task id. The request itself carries EnterBootloader in
    // data[0] either way, so the node sees no difference.
    return impl_->executeTask(
        std::make_unique<TaskStructure>(impl_.get(), node, wait ? EnterBootloader : EnterBootloaderNoWait,
                                        std::move(callback), busmate_frame::make_basic(EnterBootloader, node)));
}

bool Busmate::enterApplication(uint8_t node, TaskCallback callback, bool wait) {
    // Works as in enterBootloader: the NoWait id stays on the host, and the frame carries
    // EnterApplication in both cases.
    return impl_->executeTask(
        std::make_unique<TaskStructure>(impl_.get(), node, wait ? EnterApplication : EnterApplicationNoWait,
                                        std::move(callback), busmate_frame::make_basic(EnterApplication, node)));
}

// The device is picked by its extended identifier in data[2..5], while data[1] and the task's node
// hold the new node id, not the current one. The uint32_t type of extendedId selects the six-byte
// overload.
bool Busmate::setNodeId(uint32_t extendedId, uint8_t newNodeId, TaskCallback callback) {
    return impl_->executeTask(
        std::make_unique<TaskStructure>(impl_.get(), newNodeId, SetNodeId, std::move(callback),
                                        busmate_frame::make_basic(SetNodeId, newNodeId, extendedId)));
}

// This frame has no node byte: the identifier starts at data[1], so 0x12345678 is sent as 78 56 34
// 12 in data[1..4]. The task therefore carries BROADCAST_NODE as its node.
bool Busmate::lightLED(uint32_t extendedId, TaskCallback callback) {
    return impl_->executeTask(std::make_unique<TaskStructure>(impl_.get(), BROADCAST_NODE, LightLED,
                                                              std::move(callback),
                                                              busmate_frame::make_extended(LightLED, extendedId)));
}

// On the wire this is a plain deletion of NODE_ID_PARAMETER; only the task id tells it from
// deleteConfigParameter.
bool Busmate::clearNodeId(uint8_t node, TaskCallback callback) {
    return impl_->executeTask(
        std::make_unique<TaskStructure>(impl_.get(), node, ClearNodeId, std::move(callback),
                                        busmate_frame::make_config_mem(node, DELETE, NODE_ID_PARAMETER)));
}

// For the range 40 to 60, data[2] is 40 and data[3] is 60, and handleClearRange reads both back
// before it reuses these bytes. A range that starts too low is still queued and true is returned;
// the handler then turns it down with NoResult.
bool Busmate::clearRange(uint8_t node, uint8_t first, uint8_t last, TaskCallback callback) {
    // The range rides in the sub-command and parameter bytes of a configuration frame.
    return impl_->executeTask(std::make_unique<TaskStructure>(impl_.get(), node, ClearRange, std::move(callback),
                                                              busmate_frame::make_config_mem(node, first, last)));
}

bool Busmate::eyeDiagram(uint32_t seconds, uint8_t busLoadPercent, TaskCallback callback) {
    if (busLoadPercent == 0) {
        return false;
    }
    // The first byte is the Discover id although the task is EyeDiagram. The builder fills
    // data[1..4] with the seconds and sets length 5, so the load goes into data[5] and the length
    // must be raised to 6. With 10 seconds and 50 percent, data[1] is 10 and data[5] is 50.
    can_frame* frame = busmate_frame::make_extended(Discover, seconds);
    frame->data[5] = busLoadPercent;
    frame->can_dlc = 6;
    return impl_->executeTask(std::make_unique<TaskStructure>(impl_.get(), 0, EyeDiagram, std::move(callback), frame));
}

// Without force the queued tasks still run to their end; with force those not yet started are
// dropped and the abort flag is raised.
void Busmate::waitComplete(bool force) { impl_->waitComplete(force); }

bool Busmate::send_frames(std::list<can_frame*> frames, long totalNs, long idleNs, long secondsLimit,
                          const FramePredicate& predicate) {
    // This bypasses the queue and sends on the calling thread, which is blocked until sendFrames
    // returns. The context shares the abort flag with the tasks, so waitComplete(true) on another
    // thread raises it here too.
    HandlerContext context{impl_->bus, impl_->taskQueue.forceAbort};
    return sendFrames(context, std::move(frames), SendWindows{totalNs, idleNs, secondsLimit}, predicate);
}

bool Busmate::send_frames(std::list<can_frame*> frames, const FramePredicate& predicate) {
    // The limits come from a default-built SendWindows, so a change of its defaults takes effect
    // here as well.
    return send_frames(std::move(frames), SendWindows{}.totalNs, SendWindows{}.idleNs, SendWindows{}.secondsLimit,
                       predicate);
}

}  // namespace NV_CAN
