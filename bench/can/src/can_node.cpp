/*
 * Plays a node's side of the configuration protocol. A frame that passes the online and address
 * filters is logged and goes by its first byte to a handler, which updates state_ and answers
 * through reply(). A download runs start, data, finish through download_, and data or a finish
 * without a start is refused. Restart and erase set online to false and complete in a timer
 * callback; receive() drops frames in between, so no request meets a half-changed node.
 */
#include "bench/can/can_node.hpp"

#include <chrono>

#include "bench/can/firmware_version.hpp"

namespace bench {
namespace {

enum Command : std::uint8_t {
    kDiscover = 0x00,
    kConfigMem = 0x01,
    kGetUniqueId = 0x02,
    kSetUniqueId = 0x03,
    kGetVersion = 0x04,
    kSetNodeId = 0x05,
    kDiscoverApp = 0x06,
    kUpdateStart = 0x10,
    kUpdateData = 0x12,
    kUpdateFinish = 0x13,
    kInvalidate = 0x14,
    kEnterBootloader = 0x20,
    kEnterApplication = 0x21,
    kLightLed = 0x30,
};

enum ConfigSubcommand : std::uint8_t { kRead = 0, kWrite = 1, kDelete = 2 };

// Every node accepts this target, so it is refused as a node's own id.
constexpr std::uint8_t kBroadcastNode = 128;
constexpr std::uint8_t kApplicationModule = 2;
constexpr std::uint8_t kLibraryModule = 3;
constexpr std::size_t kVersionFrames = 6;  // 24 characters, four per frame
constexpr std::size_t kRequestLogLimit = 1 << 17;

// Reads four bytes, so at may be 4 at most. Bytes 10 01 00 00 (hex) give 0x110.
std::uint32_t littleEndian32(const CanFrame& frame, std::size_t at) {
    return static_cast<std::uint32_t>(frame.data[at]) | static_cast<std::uint32_t>(frame.data[at + 1]) << 8 |
           static_cast<std::uint32_t>(frame.data[at + 2]) << 16 | static_cast<std::uint32_t>(frame.data[at + 3]) << 24;
}

// Index 0 is the lowest byte: 0x1234 gives 0x34 for index 0 and 0x12 for index 1.
std::uint8_t byteOf(std::uint64_t value, int index) { return static_cast<std::uint8_t>(value >> (8 * index)); }

}  // namespace

CanNode::CanNode(EventLoop& loop, const NodeConfig& config, FrameSink send)
    : loop_(loop),
      send_(std::move(send)),
      faults_(config.faults),
      window_(config.window),
      restartMs_(config.restartMs),
      eraseMs_(config.eraseMs) {
    // Masked like the id in listensFor(); a stray high bit here would keep the two from ever
    // matching.
    state_.extendedId = config.extendedId & kExtendedIdMask;
    state_.uniqueId = config.uniqueId & 0xFFFFFFFFFFFFull;
    state_.mode = config.mode;
    state_.config = config.config;
    state_.versions = config.versions;
    // Looks the id up in state_.config, so the configuration has to be copied before this.
    state_.nodeId = configuredNodeId();
}

void CanNode::receive(const CanFrame& frame) {
    // Frames that arrive during a restart or an erase are lost, not queued.
    if (frame.extended || frame.id != kRequestId || frame.length == 0 || !state_.online) {
        return;
    }
    if (!listensFor(frame)) {
        return;
    }
    // Logged ahead of the silent check, so a test can still see what a silent node was asked.
    logRequest(frame);
    if (faults_.silent) {
        return;
    }
    dispatch(frame);
}

void CanNode::logRequest(const CanFrame& frame) {
    // A bench that runs for long keeps the most recent requests only.
    if (state_.requests.size() == kRequestLogLimit) {
        // Dropping a quarter at once, 32768 of 131072 entries, means the remaining ones are
        // shifted once in 32768 requests instead of on each.
        state_.requests.erase(state_.requests.begin(), state_.requests.begin() + kRequestLogLimit / 4);
    }
    state_.requests.push_back(frame);
}

// The command decides where the target sits. Setting the node id and lighting the LED go by
// extended id, which also reaches a node that has no node id yet; the rest go by byte 1.
bool CanNode::listensFor(const CanFrame& request) const {
    switch (request.data[0]) {
        case kDiscover:
        case kDiscoverApp:
            return request.length >= 2 && (request.data[1] == 0 || addressedTo(request.data[1]));
        case kSetNodeId:
            return request.length >= 6 && (littleEndian32(request, 2) & kExtendedIdMask) == state_.extendedId;
        case kLightLed:
            return request.length >= 5 && (littleEndian32(request, 1) & kExtendedIdMask) == state_.extendedId;
        default:
            return request.length >= 2 && addressedTo(request.data[1]);
    }
}

// Handlers may rely on at least two bytes, which listensFor() has checked for each command;
// whatever lies beyond that they check themselves.
void CanNode::dispatch(const CanFrame& request) {
    const std::uint8_t command = request.data[0];
    switch (command) {
        case kDiscover:
            return onDiscovery(request, NodeMode::BootLoader);
        case kDiscoverApp:
            return onDiscovery(request, NodeMode::Application);
        case kConfigMem:
            return onConfigMemory(request);
        case kGetUniqueId:
            return onGetUniqueId();
        case kSetUniqueId:
            return onSetUniqueId(request);
        case kGetVersion:
            return onGetVersion(request);
        case kSetNodeId:
            return onSetNodeId(request);
        case kUpdateStart:
            return onUpdateStart(request);
        case kUpdateData:
            return onUpdateData(request);
        case kUpdateFinish:
            return onUpdateFinish(request);
        case kInvalidate:
            return onInvalidate(command);
        case kEnterBootloader:
            return onEnterBootloader(command);
        case kEnterApplication:
            return onEnterApplication(command);
        case kLightLed:
            return onLightLed(request);
        default:
            return;  // unknown commands go unanswered
    }
}

// A node without an id has nodeId 0, so it also accepts target 0.
bool CanNode::addressedTo(std::uint8_t node) const { return node == state_.nodeId || node == kBroadcastNode; }

// The two discovery commands split the nodes by mode; a node in the other mode stays quiet.
void CanNode::onDiscovery(const CanFrame& request, NodeMode answeringMode) {
    if (state_.mode == answeringMode) {
        replyUniqueId(request.data[0]);
    }
}

void CanNode::onConfigMemory(const CanFrame& request) {
    if (request.length < 4) {
        return;
    }
    const std::uint8_t subcommand = request.data[2];
    const std::uint8_t parameter = request.data[3];
    const std::uint8_t node = state_.nodeId;
    auto replyValue = [&](std::uint8_t sub, const ConfigValue& stored) {
        if (stored.size == 2) {
            reply({kConfigMem, node, sub, parameter, byteOf(stored.value, 0), byteOf(stored.value, 1)});
        } else {
            reply({kConfigMem, node, sub, parameter, byteOf(stored.value, 0), byteOf(stored.value, 1),
                   byteOf(stored.value, 2), byteOf(stored.value, 3)});
        }
    };
    switch (subcommand) {
        case kRead: {
            auto found = state_.config.find(parameter);
            // An absent parameter is answered with four bytes and no value, which sets it apart
            // from a stored zero, answered with six or eight.
            if (found == state_.config.end()) {
                return reply({kConfigMem, node, kRead, parameter});
            }
            return replyValue(kRead, found->second);
        }
        case kWrite: {
            // Four leading bytes plus the value: length 6 stores two bytes and length 8 stores
            // four. Any other length stores nothing and is answered without a value.
            if (request.length != 6 && request.length != 8) {
                return reply({kConfigMem, node, kWrite, parameter});
            }
            ConfigValue stored;
            stored.size = static_cast<std::uint8_t>(request.length - 4);
            stored.value = stored.size == 2 ? static_cast<std::uint32_t>(request.data[4] | request.data[5] << 8)
                                            : littleEndian32(request, 4);
            // Writing parameter 7 changes the memory only; the node answers to the new id after
            // its next restart, in comeBack().
            state_.config[parameter] = stored;
            return replyValue(kWrite, stored);
        }
        case kDelete:
            state_.config.erase(parameter);
            return reply({kConfigMem, node, kDelete, parameter});
        default:
            return reply({kConfigMem, node, subcommand, parameter});
    }
}

void CanNode::onGetUniqueId() { replyUniqueId(kGetUniqueId); }

void CanNode::onSetUniqueId(const CanFrame& request) {
    // Two leading bytes and six of unique id; any other length changes nothing and gets a two-byte
    // answer.
    if (request.length != 8) {
        return reply({kSetUniqueId, state_.nodeId});
    }
    std::uint64_t uniqueId = 0;
    for (int i = 0; i < 6; ++i) {
        // Lowest byte first: bytes 2 to 7 holding 01 00 00 00 00 02 give 0x020000000001.
        uniqueId |= static_cast<std::uint64_t>(request.data[static_cast<std::size_t>(2 + i)]) << (8 * i);
    }
    state_.uniqueId = uniqueId;
    replyUniqueId(kSetUniqueId);
}

void CanNode::onGetVersion(const CanFrame& request) {
    if (request.length < 3) {
        return;
    }
    const std::uint8_t module = request.data[2];
    auto found = state_.versions.find(module);
    if (found == state_.versions.end()) {
        return;  // a load module the node does not have
    }
    // The whole 24-character field, so that a host asking one node has its answer at once.
    std::string text = found->second;
    // Resizing to exactly 24 characters keeps every index below in range. For "1.0", frame 0
    // carries the text and one zero, and frames 1 to 5 carry zeros only.
    text.resize(kVersionFrames * 4, '\0');
    for (std::size_t frame = 0; frame < kVersionFrames; ++frame) {
        const auto at = frame * 4;
        reply({kGetVersion, state_.nodeId, module, static_cast<std::uint8_t>(frame),
               static_cast<std::uint8_t>(text[at]), static_cast<std::uint8_t>(text[at + 1]),
               static_cast<std::uint8_t>(text[at + 2]), static_cast<std::uint8_t>(text[at + 3])});
    }
}

void CanNode::onSetNodeId(const CanFrame& request) {
    const std::uint8_t newId = request.data[1];
    if (newId == 0 || newId == kBroadcastNode) {
        return reply({kSetNodeId, state_.nodeId});  // refused: the node keeps its id
    }
    state_.config[kNodeIdParameter] = ConfigValue{newId, 2};
    // The answer already names the new id, while state_.nodeId keeps the old one until comeBack()
    // reads the memory again.
    reply({kSetNodeId, newId});
    restartInto(state_.mode);
}

void CanNode::onUpdateStart(const CanFrame& request) {
    if (request.length < 3) {
        return;
    }
    // A refused start also ends a download that was in progress.
    if (state_.mode != NodeMode::BootLoader || faults_.refuseDownload) {
        download_.reset();
        return replyWindow(kUpdateStart, false, 0);
    }
    // A repeated start replaces an unfinished download with an empty image and full credit.
    download_.emplace(request.data[2], window_);
    if (faults_.shortStartAck) {
        // Only the low byte of the window fits this short form: 240 goes out as 240, but 300 as
        // 44.
        return reply({kUpdateStart, state_.nodeId, 1, byteOf(window_, 0)});
    }
    replyWindow(kUpdateStart, true, window_);
}

void CanNode::onUpdateData(const CanFrame& request) {
    if (!download_) {
        return replyWindow(kUpdateData, false, 0);
    }
    // Command and target are skipped, leaving up to six bytes. A window of 240 is used up by 40
    // full frames, which get one acknowledgement together; a window of 0 has every frame
    // acknowledged.
    const bool windowUsedUp = download_->take(request.payload().subspan(2));
    if (faults_.silentAfterBytes && download_->image().size() >= *faults_.silentAfterBytes) {
        // A node that stops answering in the middle of its download, the bytes it took kept.
        faults_.silentAfterBytes.reset();
        // The threshold is spent by now, so a test that clears silent through faults() gets a node
        // that carries on with the download.
        faults_.silent = true;
        return;
    }
    if (!windowUsedUp) {
        return;
    }
    // Checked only when the window is used up: with full frames, a window of 240 and a limit of
    // 300, the acknowledgement at 240 bytes is positive and the one at 480 is the refusal.
    if (faults_.refuseDataAfter && download_->image().size() >= *faults_.refuseDataAfter) {
        download_.reset();
        return replyWindow(kUpdateData, false, 0);
    }
    download_->renewCredit();
    replyWindow(kUpdateData, true, download_->window());
}

void CanNode::onUpdateFinish(const CanFrame& request) {
    if (faults_.silentFinish) {
        download_.reset();
        return;
    }
    // A finish that names another module than the start did also drops the download, so the host
    // has to begin again.
    if (request.length < 3 || !download_ || download_->module() != request.data[2]) {
        download_.reset();
        return reply({kUpdateFinish, state_.nodeId, 0});
    }
    // Module and image are taken out before the reset destroys the receiver holding them.
    const std::uint8_t module = download_->module();
    std::vector<std::uint8_t> image = download_->releaseImage();
    download_.reset();
    // Has to read the image before the next line moves it away. One shorter than the header leaves
    // an empty version text and is still accepted.
    state_.versions[module] = versionOfFirmwareImage(image).value_or("");
    state_.images[module] = std::move(image);
    state_.applicationValid = true;
    reply({kUpdateFinish, state_.nodeId, 1});
}

void CanNode::onInvalidate(std::uint8_t command) {
    if (state_.mode != NodeMode::BootLoader) {
        return reply({command, state_.nodeId, 0});  // a running application is not erased
    }
    // Erasing takes a while; the node hears nothing meanwhile.
    state_.online = false;
    // The answer is sent from the callback, so the host gets it only once the erase time has
    // passed.
    busy_ = loop_.after(std::chrono::milliseconds(eraseMs_), [this, command] {
        state_.online = true;
        state_.applicationValid = false;
        for (std::uint8_t module : {kApplicationModule, kLibraryModule}) {
            // A known module keeps its entry with an empty text, so version requests for it are
            // still answered, with zeros; an unknown one gains no entry.
            if (state_.versions.count(module) != 0) {
                state_.versions[module].clear();
            }
            state_.images.erase(module);
        }
        reply({command, state_.nodeId, 1});
    });
}

void CanNode::onEnterBootloader(std::uint8_t command) {
    if (faults_.refuseBootloader) {
        return reply({command, state_.nodeId, 0});
    }
    reply({command, state_.nodeId, 1});
    restartInto(NodeMode::BootLoader);
}

void CanNode::onEnterApplication(std::uint8_t command) {
    // After an erase the application stays refused until a download finishes.
    if (faults_.refuseApplication || !state_.applicationValid) {
        return reply({command, state_.nodeId, 0});
    }
    // Answered before the restart, while the node is still online and in its old mode.
    reply({command, state_.nodeId, 1});
    restartInto(NodeMode::Application);
}

void CanNode::onLightLed(const CanFrame& request) {
    ++state_.ledFlashes;
    reply({request.data[0], state_.nodeId, 1});
}

void CanNode::reply(std::initializer_list<std::uint8_t> bytes) {
    const CanFrame frame = CanFrame::make(state_.extendedId, true, bytes);
    // The comparison includes the limit, so a flood of 0 sends one frame and a flood of 2 sends
    // three.
    for (std::uint32_t copy = 0; copy <= faults_.flood; ++copy) {
        send_(frame);
    }
}

void CanNode::replyUniqueId(std::uint8_t command) {
    const std::uint64_t uid = state_.uniqueId;
    reply({command, state_.nodeId, byteOf(uid, 0), byteOf(uid, 1), byteOf(uid, 2), byteOf(uid, 3), byteOf(uid, 4),
           byteOf(uid, 5)});
}

void CanNode::replyWindow(std::uint8_t command, bool accepted, std::uint16_t window) {
    // The window goes low byte first: 1000 is sent as E8 03.
    reply({command, state_.nodeId, static_cast<std::uint8_t>(accepted ? 1 : 0), byteOf(window, 0), byteOf(window, 1)});
}

void CanNode::restartInto(NodeMode mode) {
    state_.online = false;
    // An unfinished download does not survive a restart.
    download_.reset();
    const std::uint32_t delay = faults_.slowRejoinMs.value_or(restartMs_);
    busy_ = loop_.after(std::chrono::milliseconds(delay), [this, mode] { comeBack(mode); });
}

void CanNode::comeBack(NodeMode mode) {
    state_.online = true;
    state_.mode = mode;
    // Has to come before the announcement below, which carries the node id, so that a changed id
    // shows up there.
    state_.nodeId = configuredNodeId();
    ++state_.restarts;
    if (faults_.silent) {
        return;
    }
    // A node that has started announces itself as a discovery answer of its mode.
    replyUniqueId(mode == NodeMode::BootLoader ? kDiscover : kDiscoverApp);
}

std::uint8_t CanNode::configuredNodeId() const {
    auto found = state_.config.find(kNodeIdParameter);
    // The range is checked before the cast, which would otherwise turn 261 into 5.
    if (found == state_.config.end() || found->second.value == 0 || found->second.value >= 256 ||
        found->second.value == kBroadcastNode) {
        return 0;  // no node id assigned
    }
    return static_cast<std::uint8_t>(found->second.value);
}

}  // namespace bench
