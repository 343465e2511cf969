// Reply streams from the bus through the request handlers and the tool's printer: whatever
// the nodes answer, no text of theirs may leave its quotes, and a version document stays
// a JSON document that gives every node's text back. Time is virtual: nothing waits.
// Input: ReplyScript.h.
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "BusmateFrame.h"
#include "Handlers.h"
#include "JsonStringCheck.h"
#include "ReplayBus.h"
#include "ReplyScript.h"
#include "ResultDocument.h"

using namespace NV_CAN;

namespace {

using reply_script::repliesFrom;
using reply_script::taskFor;

// The version texts the printer was handed, by extended id.
struct SeenVersions {
    // No value means that no version task completed with a record, which is not the same as a
    // completed one with an empty map.
    std::optional<std::map<uint32_t, std::string>> texts;
    uint8_t node = 0;
};

void checkVersionDocument(const std::string& output, const SeenVersions& seen) {
    // Without a completed version there is no document to compare, as the other tasks print in
    // their own forms.
    if (!seen.texts) return;
    // With exceptions switched off, broken text comes back as a discarded value, so it can be told
    // apart and reported by the abort below.
    const auto document = nlohmann::json::parse(output, nullptr, false);
    if (document.is_discarded()) std::abort();  // a node's text broke the document
    const auto& responses = document.at("responses");
    if (responses.size() != seen.texts->size()) std::abort();
    size_t index = 0;
    // The map runs in ascending order of extended id, so the responses must be printed in that
    // order for the index to match.
    for (const auto& [extendedId, text] : *seen.texts) {
        const auto& object = responses.at(index++).at("versionObject");
        // Text that is not UTF-8 is compared in its converted form: a lone byte E9 must be read
        // back as C3 A9.
        if (object.at("versionString").get<std::string>() != json_check::expectedReading(text)) std::abort();
        // The node is printed as decimal text and is the same in each response, since it comes
        // from the callback and not from the sender's id.
        if (object.at("node").get<std::string>() != std::to_string(seen.node)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The selector and the node take the first two bytes. With exactly two the stream is empty,
    // and the reads simply time out.
    if (size < 2) return 0;
    // The replay bus keeps a reference to the clock, so the clock is declared first and outlives
    // the bus that owns it.
    VirtualClock clock;
    BusLink bus;
    bus.attach(std::make_unique<ReplayBus>(repliesFrom(data + 2, size - 2), clock));
    // The flag stays false, so a task ends through its replies or its time limits and not through
    // cancellation.
    const std::atomic<bool> abort{false};
    HandlerContext context{bus, abort, clock};

    std::ostringstream progress;
    std::ostringstream errors;
    ResultDocument printer(progress, errors);
    SeenVersions seen;
    auto callback = [&](uint8_t node, TaskID task, void* record, TaskState state) {
        // The texts are copied out while the record is at hand, so the later check does not depend
        // on how long the handler keeps it. A later completion replaces an earlier one.
        if (task == GetVersion && state == Completed && record != nullptr) {
            seen.texts = static_cast<const VersionRecord*>(record)->versions;
            seen.node = node;
        }
        // The printer gets each callback, including those that the check above passes over.
        printer.onCallback(node, task, record, state);
    };
    // The callback refers to locals of this function, so the task must run and finish within it.
    std::unique_ptr<TaskStructure> task = taskFor(data[0], data[1], callback);
    (void)dispatchTask(*task, context);

    const std::string output = printer.output();
    // Progress and final output are checked as one text, so a string left open in the progress
    // part is caught as well.
    if (!json_check::stringsAreWellFormed(progress.str() + output)) std::abort();
    checkVersionDocument(output, seen);
    return 0;
}
