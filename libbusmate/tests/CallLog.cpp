/*
 * Turns the callbacks of tasks into lines of text and collects them for tests to compare. A record
 * arrives as an untyped pointer, so its type is chosen from the task id and, for several tasks,
 * the state as well; a small formatter then casts and prints it. The text is made during the
 * callback, so no pointer to a record is kept. A mutex guards the collected lines, so callbacks
 * and readers may be on different threads.
 */
#include "CallLog.h"

#include <cstdio>
#include <sstream>

using namespace NV_CAN;

namespace busmate_test {

namespace {

std::string hex(uint64_t value) {
    // The longest text is "0x", 16 digits and the closing zero, 19 bytes in all.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

const char* stateName(TaskState state) {
    switch (state) {
        case Completed:
            return "Completed";
        case NoResult:
            return "NoResult";
        case Result:
            return "Result";
    }
    return "?";
}

// Like the formatters below, this casts without a check: describeRecord must have picked the right
// type and ruled out null.
std::string flag(void* record) {
    const auto* value = static_cast<FlagRecord*>(record);
    return "flag(" + hex(value->extendedId) + "," + (value->flag ? "true" : "false") + ")";
}

std::string extendedOnly(void* record) {
    return "ext(" + hex(static_cast<ExtendedIdRecord*>(record)->extendedId) + ")";
}

std::string uniqueId(void* record) {
    const auto* value = static_cast<UniqueIdRecord*>(record);
    return "uid(" + hex(value->extendedId) + "," + hex(value->uniqueId) + ")";
}

// One sender gives "version(2,0x1234=1.0.0)"; with no sender the text is just "version(2)".
std::string version(void* record) {
    const auto* value = static_cast<VersionRecord*>(record);
    std::string text = "version(" + std::to_string(value->module);
    for (const auto& [extendedId, versionText] : value->versions) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely on "literal" + string here.
        text.append(1, ',').append(hex(extendedId)).append(1, '=').append(versionText);
    }
    return text + ")";
}

// A single entry gives "list([0x1234,10,2365])" and an empty record "list()".
std::string configList(void* record) {
    std::string text = "list(";
    for (const ConfigEntry& entry : *static_cast<ConfigListRecord*>(record)) {
        text.append(1, '[').append(hex(entry.extendedId)).append(1, ',').append(std::to_string(entry.parameter));
        text.append(1, ',').append(std::to_string(entry.value)).append(1, ']');
    }
    return text + ")";
}

std::string eyeDevice(void* record) {
    const auto* value = static_cast<EyeDeviceRecord*>(record);
    std::ostringstream text;
    text << "eye(" << hex(value->extendedId) << "," << hex(value->uniqueId) << "," << value->droppedFrames << ","
         << value->errorRatePercent << ")";
    return text.str();
}

// The numbers carry no names, so their order here is part of what a test compares.
std::string eyeSummary(void* record) {
    const auto* value = static_cast<EyeSummaryRecord*>(record);
    std::ostringstream text;
    text << "summary(" << value->broadcastFrames << "," << value->totalFrames << "," << value->droppedFrames << ","
         << value->iterations << "," << value->burstOverruns << ")";
    return text.str();
}

std::string describeRecord(TaskID id, void* record, TaskState state) {
    // Tested before the switch because some reports carry no record, such as "2 1 Completed null"
    // after a parameter was read.
    if (record == nullptr) {
        return "null";
    }
    switch (id) {
        case ConfigMem: {
            // The same id comes with two record types: one with a value for Result, another
            // without a value for the other states.
            if (state == Result) {
                const auto* value = static_cast<ConfigValueRecord*>(record);
                return "config(" + std::to_string(value->parameter) + "," + hex(value->extendedId) + "," +
                       std::to_string(value->value) + ")";
            }
            const auto* value = static_cast<ConfigNoValueRecord*>(record);
            return "novalue(" + std::to_string(value->parameter) + "," + hex(value->extendedId) + ")";
        }
        case GetUniqueId:
        case SetUniqueId:
            // Both ids are present only in a Result; in the other states the record is read as
            // holding the extended id alone.
            return state == Result ? uniqueId(record) : extendedOnly(record);
        case SetNodeId:
            return extendedOnly(record);
        case InvalidateAppAndLib:
        case EnterBootloader:
        case EnterApplication:
        case ClearNodeId:
        case LightLED:
            // Here NoResult is the exception: Result and Completed both carry a flag.
            return state == NoResult ? extendedOnly(record) : flag(record);
        case GetVersion:
            return version(record);
        case ReadAllConfigMem:
            return configList(record);
        case Discover:
        case DiscoverApp:
            return uniqueId(record);
        case CheckDuplicates: {
            const auto* value = static_cast<DuplicateRecord*>(record);
            return "dup(" + std::to_string(value->node) + "," + hex(value->firstExtendedId) + "," +
                   hex(value->secondExtendedId) + ")";
        }
        case ClearRange: {
            const auto* value = static_cast<ClearRangeRecord*>(record);
            return "cleared(" + std::to_string(value->parameter) + "," + (value->cleared ? "true" : "false") + "," +
                   hex(value->rawIdentifier) + ")";
        }
        case UpdateData:
        case UpdateFinish:
            // to_string takes the byte as a number, so 100 prints as "100" and not as the
            // character "d".
            return "percent(" + std::to_string(*static_cast<uint8_t*>(record)) + ")";
        case EyeDiagram:
            // Results describe single devices; a record in another state is read as the summary of
            // the run.
            return state == Result ? eyeDevice(record) : eyeSummary(record);
        default:
            // With no known type the record must not be read, but the call still gets its line.
            return "record";
    }
}

}  // namespace

// The id is printed as a number, so tests expect 4 for GetVersion, as in "2 4 Completed
// version(2,0x1234=1.0.0)".
std::string describeCall(uint8_t node, TaskID id, void* record, TaskState state) {
    return std::to_string(node) + " " + std::to_string(static_cast<unsigned>(id)) + " " + stateName(state) + " " +
           describeRecord(id, record, state);
}

// The callback holds a pointer to this log, so the log must outlive every call made through it.
// The line is built before the lock is taken, which keeps the locked part short.
TaskCallback CallLog::callback() {
    return [this](uint8_t node, TaskID id, void* record, TaskState state) {
        const std::string line = describeCall(node, id, record, state);
        const std::lock_guard lock(mutex_);
        lines_.push_back(line);
    };
}

// Returns a copy made under the lock, so the caller can read it while further lines are added.
std::vector<std::string> CallLog::lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

}  // namespace busmate_test
