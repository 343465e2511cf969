// Public interface of libbusmate: the CAN configuration protocol of the manikin's modules,
// spoken through the manikin's CAN-to-serial proxy.
//
// One Busmate per process. Every operation queues one task and returns whether it was
// queued; results arrive through the task's callback on the library's executor thread.
// waitComplete() waits for (or, forced, drops) the queued tasks.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "busmate/CanFrame.h"

#if defined(_WIN32)
#if defined(BUSMATE_BUILDING_LIBRARY)
#define BUSMATE_EXPORT __declspec(dllexport)
#elif defined(BUSMATE_STATIC)
#define BUSMATE_EXPORT
#else
#define BUSMATE_EXPORT __declspec(dllimport)
#endif
#define BUSMATE_INTERNAL
#else
#define BUSMATE_EXPORT __attribute__((visibility("default")))
#define BUSMATE_INTERNAL __attribute__((visibility("hidden")))
#endif

namespace NV_CAN {

// Kind of a queued task and, for most kinds, the command byte it sends.
enum TaskID : uint32_t {
    Discover = 0,
    ConfigMem = 1,
    GetUniqueId = 2,
    SetUniqueId = 3,
    GetVersion = 4,
    SetNodeId = 5,
    DiscoverApp = 6,
    UpdateStart = 16,
    UpdateData = 18,
    UpdateFinish = 19,
    InvalidateAppAndLib = 20,
    EnterBootloader = 32,
    EnterApplication = 33,
    LightLED = 48,
    EyeDiagram = 248,
    EnterBootloaderNoWait = 249,
    EnterApplicationNoWait = 250,
    ClearRange = 251,
    CheckDuplicates = 252,
    ClearNodeId = 253,
    ReadAllConfigMem = 254,
};

// Fourth argument of every callback.
enum TaskState : uint32_t {
    Completed = 0,
    NoResult = 1,
    Result = 4,
};

// Load module (firmware part) of a node; an 8-bit number on the wire, chosen by the caller.
enum Loadmodule_Id : uint32_t {};

// (node, task, record or null, state). The record lives only during the call; its type
// is fixed by task and state, see the records below.
using TaskCallback = std::function<void(uint8_t, TaskID, void*, TaskState)>;

// Predicate of send_frames: (reply, extended id, command, node, unique id); false stops.
using FramePredicate = std::function<bool(can_frame*, uint32_t, TaskID, uint8_t, uint64_t)>;

// Result records. Records that concern one sender start with its 29-bit extended id, so a
// caller that only wants the sender may read that first field of any of them.

// SetNodeId Result/NoResult; GetUniqueId, SetUniqueId, InvalidateAppAndLib,
// EnterBootloader, EnterApplication NoResult for a reply of the wrong length.
struct ExtendedIdRecord {
    uint32_t extendedId;
};

// InvalidateAppAndLib, EnterBootloader, EnterApplication Result/NoResult (accepted flag);
// ClearNodeId Result (true); EnterBootloader, EnterApplication, ClearNodeId Completed
// after the node was seen again (flag = alternation flag of the rejoin phase).
struct FlagRecord {
    uint32_t extendedId;
    bool flag;
};

// GetUniqueId, SetUniqueId Result; Discover, DiscoverApp Result.
struct UniqueIdRecord {
    uint32_t extendedId;
    uint64_t uniqueId;
};

// EyeDiagram Result, one per device.
struct EyeDeviceRecord {
    uint32_t extendedId;
    uint64_t uniqueId;
    uint64_t droppedFrames;
    float errorRatePercent;
};

// ConfigMem Result.
struct ConfigValueRecord {
    uint8_t parameter;
    uint32_t extendedId;
    uint32_t value;
};

// ConfigMem NoResult (an answer without value).
struct ConfigNoValueRecord {
    uint8_t parameter;
    uint32_t extendedId;
};

// GetVersion Completed.
struct VersionRecord {
    std::map<uint32_t, std::string> versions;  // extended id -> version text
    Loadmodule_Id module;
};

// ReadAllConfigMem Completed: a list of these.
struct ConfigEntry {
    uint32_t extendedId;
    uint8_t parameter;
    uint32_t value;
};
using ConfigListRecord = std::vector<ConfigEntry>;

// CheckDuplicates Result.
struct DuplicateRecord {
    uint8_t node;
    uint32_t firstExtendedId;
    uint32_t secondExtendedId;
};

// ClearRange Result.
struct ClearRangeRecord {
    uint8_t parameter;
    bool cleared;
    uint32_t rawIdentifier;  // the reply identifier as received, extended flag included
};

// UpdateData Result and UpdateFinish Completed carry a pointer to uint8_t percent.

// EyeDiagram Completed.
struct EyeSummaryRecord {
    uint64_t broadcastFrames;
    uint64_t totalFrames;
    uint64_t droppedFrames;
    uint64_t iterations;
    uint64_t burstOverruns;
};

class BUSMATE_EXPORT Busmate {
public:
    Busmate();
    virtual ~Busmate();
    Busmate(const Busmate&) = delete;
    Busmate& operator=(const Busmate&) = delete;

    // Opens the proxy on COM number `port` (/dev/ttyS<port-1>) and returns its device path.
    std::string openSerialport(uint8_t port);
    // Opens the proxy on a device path such as /dev/ttyACM0.
    std::string openSerialport(const std::string& devicePath);

    bool writeConfigParameter(uint8_t node, uint8_t parameter, uint8_t size, uint32_t value, TaskCallback callback);
    bool readConfigParameter(uint8_t node, uint8_t parameter, TaskCallback callback);
    bool deleteConfigParameter(uint8_t node, uint8_t parameter, TaskCallback callback);
    bool readallConfigParameters(uint8_t node, TaskCallback callback);
    bool getUniqueId(uint8_t node, TaskCallback callback);
    bool setUniqueId(uint8_t node, uint64_t uniqueId, TaskCallback callback);
    bool getVersion(uint8_t node, uint8_t module, TaskCallback callback);
    bool discoverBootloaders(TaskCallback callback);
    bool discoverApplications(TaskCallback callback);
    bool checkduplicates(TaskCallback callback);
    bool updateNode(uint8_t node, uint8_t module, const std::string& fileName, TaskCallback callback);
    bool invalidateAppAndLib(uint8_t node, TaskCallback callback);
    bool enterBootloader(uint8_t node, TaskCallback callback, bool wait);
    bool enterApplication(uint8_t node, TaskCallback callback, bool wait);
    bool setNodeId(uint32_t extendedId, uint8_t newNodeId, TaskCallback callback);
    bool lightLED(uint32_t extendedId, TaskCallback callback);
    bool clearNodeId(uint8_t node, TaskCallback callback);
    bool clearRange(uint8_t node, uint8_t first, uint8_t last, TaskCallback callback);
    bool eyeDiagram(uint32_t seconds, uint8_t busLoadPercent, TaskCallback callback);

    // Without force: returns once every queued task has run. With force: drops the queued
    // tasks and makes running handlers give up (for the rest of the process).
    void waitComplete(bool force);

    // Writes the frames (taking ownership) and waits for the bus to settle.
    bool send_frames(std::list<can_frame*> frames, long totalNs, long idleNs, long secondsLimit,
                     const FramePredicate& predicate);
    bool send_frames(std::list<can_frame*> frames, const FramePredicate& predicate);

    struct Impl;
    // Runs over a prepared engine; only the library itself can make one (its tests use
    // this to put a scripted bus in place of the serial port).
    explicit Busmate(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// Installs SIGINT, SIGTERM and SIGHUP handlers that release the named semaphores this
// process holds ("/configserial", "/configcan") and then end the process with status
// 128+signal, so that an interrupted tool never leaves the next run blocked. (A process
// killed outright cannot post them; the lock files beside them tell the next run that
// their holder is gone.)
BUSMATE_EXPORT void releaseLocksOnTermination();

}  // namespace NV_CAN
