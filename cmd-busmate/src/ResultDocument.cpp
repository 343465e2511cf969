/*
 * Builds the JSON text for one command from a series of callbacks. onCallback sorts each call by
 * its state into onResult, onNoResult or onCompleted, and these choose the text by task. Entries
 * gather in fragments_ until Completed puts a frame around them in output_; progress and download
 * failures go to their own streams at once. Nothing clears fragments_, so an object serves a
 * single command, and entries must arrive before the Completed call that wraps them.
 */
#include "ResultDocument.h"

#include "JsonText.h"

using namespace NV_CAN;

namespace {

// D(v): decimal, never as a character.
unsigned dec(uint8_t v) { return v; }

// Wraps a value so that the operator<< below prints it in hexadecimal without leaving the stream
// in that mode.
template <typename T>
struct Hex {
    T value;
};
template <typename T>
Hex<T> hex(T v) {
    return {v};
}
template <typename T>
std::ostream& operator<<(std::ostream& os, Hex<T> h) {
    // std::hex stays set on a stream, so the flags are put back. With a value of 255, ConfigMem
    // prints 255 for Value although a hexadecimal ExtendedId went before it, and 0xff for
    // ValueHex.
    const auto flags = os.flags();
    // The unary plus promotes a uint8_t to int; without it the byte would print as a character.
    os << std::hex << +h.value;
    os.flags(flags);
    return os;
}

// An unchecked cast: the caller must know from task and state which record the pointer holds, and
// must rule out null first. One task can carry different records, as EyeDiagram does with
// EyeDeviceRecord for Result and EyeSummaryRecord for Completed.
template <typename Record>
const Record& as(const void* data) {
    return *static_cast<const Record*>(data);
}

}  // namespace

ResultDocument::ResultDocument(std::ostream& progress, std::ostream& errors) : progress_(progress), errors_(errors) {}

void ResultDocument::onCallback(uint8_t node, TaskID task, void* data, TaskState state) {
    switch (state) {
        case Result:
            onResult(node, task, data);
            break;
        case Completed:
            onCompleted(node, task, data);
            break;
        // Any state other than Result and Completed counts as a missing answer.
        default:
            onNoResult(node, task, data);
            break;
    }
    // Stored last, so that a thread which reads Completed through lastState() also sees the text
    // this call wrote to output_.
    lastState_.store(state);
}

bool ResultDocument::fragmentsEmpty() const { return fragments_.view().empty(); }

// Call this before writing an entry, not after it: the first entry gets no separator and a later
// one is preceded by it, so no comma trails at the end of a list.
void ResultDocument::separate(const char* separator) {
    if (!fragmentsEmpty()) fragments_ << separator;
}

void ResultDocument::printProgress(uint8_t percent) {
    // std::endl flushes, so whoever reads the progress stream gets each step while the download
    // still runs.
    progress_ << "{ \"update\" : " << dec(percent) << " }" << std::endl;
}

void ResultDocument::writeWarning(uint8_t node, TaskID task, const uint32_t* extendedId) {
    output_ << "\t\t{ \"Warning\" : {\n"
            << "\t\t\t\"reason\" : \"unhandled response\",\n"
            << "\t\t\t\"task\" : \"" << task << "\",\n"
            << "\t\t\t\"node\" : \"" << dec(node) << "\"";
    // A null extendedId ends the node line without a comma and leaves the id out.
    if (extendedId != nullptr)
        output_ << ",\n\t\t\t\"ExtendedId\" : \"0x" << hex(*extendedId) << "\",\n";
    else
        output_ << "\n";
    output_ << "\t\t\t}\n\t\t}" << std::endl;
}

void ResultDocument::tellDownloadFailure(uint8_t node, TaskID step) {
    errors_ << "cmd-busmate: ";
    switch (step) {
        case UpdateStart:
            errors_ << "the download into node " << dec(node)
                    << " did not start: the node did not accept it. Nothing was written; put the node into its boot "
                       "loader (--enterboot) and run the update again.";
            break;
        case UpdateData:
            errors_ << "the download into node " << dec(node)
                    << " broke off: the node stopped accepting data. Its firmware for this module is incomplete; run "
                       "the update again.";
            break;
        // onNoResult calls this for UpdateStart, UpdateData and UpdateFinish, so this branch words
        // the failure of UpdateFinish.
        default:
            errors_ << "the download into node " << dec(node)
                    << " was not accepted at its end: the node refused or did not answer the finish request. Run the "
                       "update again.";
            break;
    }
    errors_ << std::endl;
}

void ResultDocument::onResult(uint8_t node, TaskID task, const void* data) {
    // The casts below rely on this check. A Result without data leaves no fragment, not even for
    // tasks such as LightLED that do not look at the data.
    if (data == nullptr) return;
    switch (task) {
        case Discover:
        case DiscoverApp: {
            const auto& r = as<UniqueIdRecord>(data);
            separate(",\n");
            fragments_ << "{\n\t\t\"device\" : {\n"
                       << "\t\t\t\"node\" : \"" << dec(node) << "\",\n"
                       << "\t\t\t\"ExtendedId\" : \"0x" << hex(r.extendedId) << "\",\n"
                       << "\t\t\t\"uid\" : \"0x" << hex(r.uniqueId) << "\"\n\t\t}\n\t}\n";
            break;
        }
        case ConfigMem: {
            const auto& r = as<ConfigValueRecord>(data);
            separate(",\n");
            fragments_ << "\t\t{ \"configObject\" : {\n"
                       << "\t\t\t\"node\" : \"" << dec(node) << "\",\n"
                       << "\t\t\t\"ConfigId\" : \"" << dec(r.parameter) << "\",\n"
                       << "\t\t\t\"ExtendedId\" : \"0x" << hex(r.extendedId) << "\",\n"
                       << "\t\t\t\"Value\" : \"" << r.value << "\",\n"
                       << "\t\t\t\"ValueHex\" : \"0x" << hex(r.value) << "\"\n\t\t}}";
            break;
        }
        case GetUniqueId:
        case SetUniqueId: {
            const auto& r = as<UniqueIdRecord>(data);
            separate(",\n");
            // The uid is printed in decimal here, unlike in Discover: an id of 16 gives 16 here
            // and 0x10 there.
            fragments_ << "{\n\t\t\"device\" : {\n"
                       << "\t\t\t\"node\" : \"" << dec(node) << "\",\n"
                       << "\t\t\t\"ExtendedId\" : \"0x" << hex(r.extendedId) << "\",\n"
                       << "\t\t\t\"uid\" : \"" << r.uniqueId << "\"\n\t\t}\n\t}\n";
            break;
        }
        case SetNodeId: {
            const auto& r = as<ExtendedIdRecord>(data);
            separate(",\n");
            fragments_ << "\t\t{ \"configObject\" : {\n"
                       << "\t\t\t\"NewNodeId\" : \"" << dec(node) << "\",\n"
                       << "\t\t\t\"ExtendedId\" : \"0x" << hex(r.extendedId) << "\"}\n}";
            break;
        }
        case UpdateData:
            printProgress(as<uint8_t>(data));
            break;
        case InvalidateAppAndLib:
            fragments_ << (as<FlagRecord>(data).flag ? "{ \"invalidate\" : \"success\" }"
                                                     : "{ \"invalidate\" : \"failure\" }")
                       << "\n";
            break;
        // The fragment is not a whole object but one member line with its comma; onCompleted sets
        // it between the result and ExtendedId members of EnterResult.
        case EnterBootloader:
            fragments_ << "\t\t\"Request\" : \"boot\","
                       << "\n";
            break;
        case EnterApplication:
            fragments_ << "\t\t\"Request\" : \"application\","
                       << "\n";
            break;
        case LightLED:
            fragments_ << "{ \"light\" : \"on\" }"
                       << "\n";
            break;
        case EyeDiagram: {
            const auto& r = as<EyeDeviceRecord>(data);
            separate(",");
            fragments_ << "\n\t\t\t{\n\t\t\t\t\"device\": {\n"
                       << "\t\t\t\t\t\"node\": \"" << dec(node) << "\",\n"
                       << "\t\t\t\t\t\"ExtendedId\": \"0x" << hex(r.extendedId) << "\",\n"
                       << "\t\t\t\t\t\"uid\": \"0x" << hex(r.uniqueId) << "\",\n"
                       << "\t\t\t\t\t\"dropped_frames\": \"" << r.droppedFrames << "\",\n"
                       << "\t\t\t\t\t\"error_rate_percent\": \"" << r.errorRatePercent << "\"\n\t\t\t\t}\n\t\t\t}";
            break;
        }
        case ClearRange: {
            const auto& r = as<ClearRangeRecord>(data);
            // The first record writes the device and opens the cleared array, later ones add just
            // a comma and their number. Parameters 10, 11 and 12 leave the array as [10,11,12 and
            // onCompleted supplies the closing bracket. The node and ExtendedId shown are those of
            // the first record.
            if (fragmentsEmpty()) {
                fragments_ << "\n\t\t\"device\" : {\n"
                           << "\t\t\t\"node\" : \"" << dec(node) << "\",\n"
                           << "\t\t\t\"ExtendedId\" : \"0x" << hex(r.rawIdentifier) << "\"\n\t\t},\n"
                           << "\t\t\"cleared\": [";
            } else {
                fragments_ << ",";
            }
            fragments_ << dec(r.parameter);
            break;
        }
        case CheckDuplicates: {
            const auto& r = as<DuplicateRecord>(data);
            separate(",\n");
            fragments_ << "{\n\t\t\"duplicate\" : {\n"
                       << "\t\t\t\"node\" : \"" << dec(node) << "\",\n"
                       << "\t\t\t\"ExtendedId_1\" : \"0x" << hex(r.firstExtendedId) << "\",\n"
                       << "\t\t\t\"ExtendedId_2\" : \"0x" << hex(r.secondExtendedId) << "\"\n"
                       << "\n\t\t}\n\t}\n";
            break;
        }
        case ClearNodeId: {
            const auto& r = as<FlagRecord>(data);
            // A record with the flag unset adds no text.
            if (r.flag) {
                fragments_ << "{\n\t\"ClearResponse\": {\n"
                           << "\t\t\"ExtendedId\": \"0x" << hex(r.extendedId) << "\",\n"
                           << "\t\t\"NodeIdCleared\": \"success\"\n\t}\n}";
            }
            break;
        }
        default:
            break;
    }
}

void ResultDocument::onNoResult(uint8_t node, TaskID task, const void* data) {
    switch (task) {
        case EnterBootloader:
        case EnterApplication:
            writeWarning(node, task, nullptr);
            break;
        case ConfigMem:
            // Puts an entry with null values among those from onResult, so the list wrapped at
            // Completed still shows which parameter gave no value. Without data there is no
            // parameter to name, and nothing is added.
            if (data != nullptr) {
                const auto& r = as<ConfigNoValueRecord>(data);
                separate(",\n");
                fragments_ << "\t\t{ \"configObject\" : {\n"
                           << "\t\t\t\"node\" : \"" << dec(node) << "\",\n"
                           << "\t\t\t\"ConfigId\" : \"" << dec(r.parameter) << "\",\n"
                           << "\t\t\t\"ExtendedId\" : \"0x" << hex(r.extendedId) << "\",\n"
                           << "\t\t\t\"Value\" : null,\n"
                           << "\t\t\t\"ValueHex\" : null\n\t\t}}";
            }
            break;
        case UpdateStart:
        case UpdateData:
        case UpdateFinish:
            // Null data is what marks a failed step here; a call that brings data writes nothing.
            if (data == nullptr) tellDownloadFailure(node, task);
            break;
        case InvalidateAppAndLib:
            // The presence of data alone decides between the two texts; the record itself is not
            // read.
            fragments_ << (data != nullptr ? "{ \"invalidate\" : \"failure\" }"
                                           : "{ \"invalidate\" : \"no response\" }")
                       << "\n";
            break;
        default:
            // Every other record of a sender starts with its extended id.
            if (data != nullptr) writeWarning(node, task, &as<ExtendedIdRecord>(data).extendedId);
            break;
    }
}

// Tasks whose answer comes in the Completed record itself, such as GetVersion or EyeDiagram, write
// nothing when data is null. Tasks that collected their entries earlier ignore data; for Discover
// the frame is printed even without fragments, which gives an empty devices array.
void ResultDocument::onCompleted(uint8_t node, TaskID task, const void* data) {
    switch (task) {
        case Discover:
        case DiscoverApp:
            output_ << "{\n\t\"devices\" : [" << fragments_.str() << "]}";
            break;
        case ConfigMem:
        case GetUniqueId:
        case SetUniqueId:
        case SetNodeId:
            output_ << "{\n\t\"responses\" : [\n" << fragments_.str() << "\n]}";
            break;
        case GetVersion:
            if (data != nullptr) {
                const auto& r = as<VersionRecord>(data);
                // All versions come in this one record, so the fragments are written and wrapped
                // within the same call. The text passes through jsonStringContent because a quote
                // or control byte in it would otherwise break the JSON string.
                for (const auto& [extendedId, text] : r.versions) {
                    separate(",\n");
                    fragments_ << "\t\t{\"versionObject\" : {\n"
                               << "\t\t\t\"node\" : \"" << dec(node) << "\",\n"
                               << "\t\t\t\"ExtendedId\" : \"0x" << hex(extendedId) << "\",\n"
                               << "\t\t\t\"Loadmodule\" : \"" << static_cast<uint32_t>(r.module) << "\",\n"
                               << "\t\t\t\"versionString\" : \"" << jsonStringContent(text) << "\"}}";
                }
                output_ << "{\n\t\"responses\" : [\n" << fragments_.str() << "\n]}";
            }
            break;
        case UpdateFinish:
            // The last percentage goes to the progress stream like those of UpdateData; none of
            // the update tasks writes to output_.
            if (data != nullptr) printProgress(as<uint8_t>(data));
            break;
        case InvalidateAppAndLib:
            if (!fragmentsEmpty())
                output_ << fragments_.str();
            else
                output_ << "{ \"invalidate\" : \"no response\" }" << std::endl;
            break;
        case EnterBootloader:
        case EnterApplication:
            if (data != nullptr) {
                const auto& r = as<FlagRecord>(data);
                // The result line and the Request fragment each bring their own comma and
                // ExtendedId closes the object, so the text is well formed with or without a
                // fragment.
                output_ << "{" << std::endl
                        << "\t\"EnterResult\" : " << std::endl
                        << "\t{" << std::endl
                        << (r.flag ? "\t\t\"result\" : \"boot\"," : "\t\t\"result\" : \"application\",") << std::endl
                        << fragments_.str() << "\t\t\"ExtendedId\" : \"0x" << hex(r.extendedId) << "\"" << std::endl
                        << "\t}" << std::endl
                        << "}";
            }
            break;
        case LightLED:
            // An empty fragments_ means that no Result arrived, which is the sole sign of silence
            // for this task.
            if (!fragmentsEmpty())
                output_ << fragments_.str();
            else
                output_ << "{ \"light\" : \"no response\" }" << std::endl;
            break;
        case EyeDiagram:
            if (data != nullptr) {
                const auto& r = as<EyeSummaryRecord>(data);
                output_ << "{" << std::endl << "\t\"eye_diagram\": {" << std::endl;
                // uint64_t as the common type lets one loop print the counters, in the order of
                // this table.
                const std::pair<const char*, uint64_t> counters[] = {
                    {"broadcast_frames", r.broadcastFrames}, {"total_frames", r.totalFrames},
                    {"dropped_frames", r.droppedFrames},     {"iterations", r.iterations},
                    {"burst_overrun", r.burstOverruns},
                };
                // Each line can end in a comma because a devices member follows in both branches
                // below, as an empty array when no device reported.
                for (const auto& [name, value] : counters)
                    output_ << "\t\t\"" << name << "\": \"" << value << "\"," << std::endl;
                if (!fragmentsEmpty())
                    output_ << "\t\t\"devices\": [" << fragments_.str() << "\n\t\t]\n";
                else
                    output_ << "\t\t\"devices\": []\n";
                output_ << "\t}" << std::endl << "}";
            }
            break;
        case ClearRange:
            // The bracket closes the array that the first ClearRange result opened, so this frame
            // fits only around a fragment that is not empty.
            if (!fragmentsEmpty())
                output_ << "{\n\t\"clear-range\" : {" << fragments_.str() << "]\n\t}\n}" << std::endl;
            else
                output_ << "{ \"clear-range\" : \"no appcfg to delete\" }" << std::endl;
            break;
        case CheckDuplicates:
            output_ << "{\n\t\"duplicates\": [" << fragments_.str() << "]\n}";
            break;
        case ClearNodeId:
            // The fragment is already a complete object, so no frame is added.
            output_ << fragments_.str();
            break;
        case ReadAllConfigMem:
            if (data != nullptr) {
                // The whole list arrives with Completed, whereas ConfigMem collects its entries
                // one callback at a time; entries and frame have the same members in both cases.
                for (const auto& entry : as<ConfigListRecord>(data)) {
                    separate(",\n");
                    fragments_ << "\t\t{ \"configObject\" : {\n"
                               << "\t\t\t\"node\" : \"" << dec(node) << "\",\n"
                               << "\t\t\t\"ConfigId\" : \"" << dec(entry.parameter) << "\",\n"
                               << "\t\t\t\"ExtendedId\" : \"0x" << hex(entry.extendedId) << "\",\n"
                               << "\t\t\t\"Value\" : \"" << entry.value << "\",\n"
                               << "\t\t\t\"ValueHex\" : \"0x" << hex(entry.value) << "\" }}";
                }
                output_ << "{\n\t\"responses\" : [\n" << fragments_.str() << "\n]}";
            }
            break;
        default:
            break;
    }
}
