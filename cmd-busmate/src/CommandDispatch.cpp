/*
 * Maps the options on the command line to one operation of the tool, in two phases. A table row
 * lists the options it needs and a prepare function that reads and checks their values;
 * prepareCommand takes the first row that matches and calls it. The result is a closure holding
 * the checked numbers, which the caller runs later against the tool. A bad value therefore stops
 * the command before the closure exists, and no match yields the help text.
 */
#include "CommandDispatch.h"

#include <utility>
#include <vector>

#include "HelpText.h"
#include "OptionReader.h"

namespace {

// Option keys must be spelled as ArgumentMap stores them: with the trailing '=' when the long form
// takes a value, without it when it is a plain switch. An empty short form matches nothing,
// because no argument is stored under an empty key.
constexpr Option writeOpt{"--write=", "-w"};
constexpr Option length{"--length=", "-l"};
constexpr Option node{"--node=", "-n"};
constexpr Option data{"--data=", "-d"};
constexpr Option readOpt{"--read=", "-r"};
constexpr Option readAll{"--readall", ""};
constexpr Option deleteOpt{"--delete=", ""};
constexpr Option clearNodeId{"--clearnodeid", ""};
constexpr Option enterBoot{"--enterboot", ""};
constexpr Option enterApp{"--enterapp", ""};
constexpr Option invalidate{"--invalidate-app-and-lib", "-i"};
constexpr Option discover{"--discover", ""};
constexpr Option discoverApp{"--discoverapp", ""};
constexpr Option checkDuplicate{"--checkduplicate", ""};
constexpr Option requestUid{"--request-uid", ""};
constexpr Option light{"--light", ""};
constexpr Option extendedId{"--extendedid=", ""};
constexpr Option setUid{"--set-uid=", ""};
constexpr Option getVersion{"--getversion", "-v"};
constexpr Option loadModule{"--loadmodule=", ""};
constexpr Option update{"--update=", "-u"};
constexpr Option newNodeId{"--newnodeid=", ""};
constexpr Option clearAppCfg{"--clear-appcfg", ""};
constexpr Option eye{"--eye=", ""};
constexpr Option busLoad{"--busload=", ""};

// The clear-appcfg row refuses this node id.
constexpr uint8_t broadcastNode = 128;
// First and last parameter passed to clearRange by the clear-appcfg row; 0xFF is outside the
// range.
constexpr uint8_t appConfigFirst = 0x80;
constexpr uint8_t appConfigLast = 0xFE;
constexpr uint8_t defaultBusLoad = 50;
// Largest values that fit a two-byte and a four-byte parameter, chosen by the length option.
constexpr uint64_t twoByteValueLimit = 0xFFFF;
constexpr uint64_t fourByteValueLimit = 0xFFFFFFFF;
// The library keeps 31 bits of the duration; a longer one would silently become another.
constexpr uint64_t eyeSecondsLimit = 0x7FFFFFFF;
constexpr uint64_t uniqueIdLimit = 0xFFFFFFFFFFFF;  // 48 bits on the wire
constexpr uint64_t busLoadLowest = 1;               // 0 % would leave no time for a burst
constexpr uint64_t busLoadHighest = 0xFF;

using Action = CommandAction;
using R = OptionReader;
using T = Cmd_busmate;
using E = std::ostream;

// Reads and checks the row's options, and gives what is to be run with them.
struct Command {
    // Options that select the row by being present; their values are not looked at here. An option
    // that prepare reads but that is not listed is reported as missing instead of letting the
    // search go on.
    std::vector<Option> required;
    // Runs while the OptionReader is alive. After a refused value it still returns an action built
    // from zeros, which must be discarded by checking failed().
    std::function<Action(R&)> prepare;
};

// The table is built once, on the first call, and shared afterwards. Moving a row changes
// behaviour when the options of several rows are given: with complete write and read options the
// write runs, but a write without its length falls through to the read.
const std::vector<Command>& commands() {
    // Priority order: the first row whose options are all present runs.
    static const std::vector<Command> table = {
        {{writeOpt, length, node, data},
         [](R& o) -> Action {
             // The reads run from left to right, and the first failure is the one reported, here
             // the node before the parameter.
             const auto n = o.u8(node), p = o.u8(writeOpt);
             // The length has to be read before the data, as it sets the limit. With "-l2",
             // "-d0x1234" passes as 4660, while "-d0x12345" is 74565, above 65535, and is refused.
             const auto l = static_cast<uint8_t>(o.oneOf(length, {2, 4}));
             // The value must fit the bytes it is written in.
             const auto v = static_cast<uint32_t>(o.within(data, 0, l == 2 ? twoByteValueLimit : fourByteValueLimit));
             // Captures are by value because the reader and these locals are gone by the time the
             // action runs.
             return [=](T& t, E&) { return t.setParameterValue(n, p, l, v); };
         }},
        {{readOpt, node},
         [](R& o) -> Action {
             const auto n = o.u8(node), p = o.u8(readOpt);
             return [=](T& t, E&) { return t.getParameterValue(n, p); };
         }},
        {{readAll, node},
         [](R& o) -> Action {
             const auto n = o.u8(node);
             return [=](T& t, E&) { return t.getAllParameterValues(n); };
         }},
        {{deleteOpt, node},
         [](R& o) -> Action {
             const auto n = o.u8(node), p = o.u8(deleteOpt);
             return [=](T& t, E&) { return t.deleteParameterValue(n, p); };
         }},
        {{clearNodeId, node},
         [](R& o) -> Action {
             const auto n = o.u8(node);
             return [=](T& t, E&) { return t.clearNodeId(n); };
         }},
        {{enterBoot, node},
         [](R& o) -> Action {
             const auto n = o.u8(node);
             return [=](T& t, E&) { return t.enterBoot(n); };
         }},
        {{enterApp, node},
         [](R& o) -> Action {
             const auto n = o.u8(node);
             return [=](T& t, E&) { return t.enterApp(n); };
         }},
        {{invalidate, node},
         [](R& o) -> Action {
             const auto n = o.u8(node);
             return [=](T& t, E&) { return t.invalidateAppAndLib(n); };
         }},
        {{discover}, [](R&) -> Action { return [](T& t, E&) { return t.discover(); }; }},
        {{discoverApp}, [](R&) -> Action { return [](T& t, E&) { return t.discoverApp(); }; }},
        {{checkDuplicate}, [](R&) -> Action { return [](T& t, E&) { return t.checkduplicates(); }; }},
        {{requestUid, node},
         [](R& o) -> Action {
             const auto n = o.u8(node);
             return [=](T& t, E&) { return t.getUniqueId(n); };
         }},
        {{light, extendedId},
         [](R& o) -> Action {
             const auto id = o.u32(extendedId);
             return [=](T& t, E&) { return t.lightLED(id); };
         }},
        {{setUid},
         [](R& o) -> Action {
             // The node is not among the required options, so "--set-uid=" without a node gives an
             // error naming the missing option and not the help text.
             const auto n = o.u8(node);
             const auto uid = o.within(setUid, 0, uniqueIdLimit);
             return [=](T& t, E&) { return t.setUniqueId(n, uid); };
         }},
        {{getVersion, node, loadModule},
         [](R& o) -> Action {
             const auto n = o.u8(node), m = o.u8(loadModule);
             return [=](T& t, E&) { return t.getVersion(n, m); };
         }},
        {{update, node, loadModule},
         [](R& o) -> Action {
             const auto n = o.u8(node), m = o.u8(loadModule);
             // Checked after both numbers, so an empty file is reported only when they were valid.
             const std::string file = o.imageFile(update);
             return [=](T& t, E&) { return t.updateModule(n, m, file); };
         }},
        {{newNodeId, extendedId},
         [](R& o) -> Action {
             const auto n = o.u8(newNodeId);
             const auto id = o.u32(extendedId);
             return [=](T& t, E&) { return t.setNodeIdforNodeWithConfigAddress(n, id); };
         }},
        {{clearAppCfg, node},
         [](R& o) -> Action {
             const auto n = o.u8(node);
             return [=](T& t, E& errors) -> std::string {
                 // This test sits inside the action, so preparing the command succeeds for node
                 // 128 and the refusal comes when it is run, with an empty document as the result.
                 if (n == broadcastNode) {
                     errors << "node id 128 not allowed for this function" << std::endl;
                     return "";
                 }
                 return t.clearRange(n, appConfigFirst, appConfigLast);
             };
         }},
        {{eye},
         [](R& o) -> Action {
             const auto seconds = static_cast<uint32_t>(o.within(eye, 0, eyeSecondsLimit));
             // The default applies only when the option is absent. A given 0 is out of range and
             // refused, not replaced by 50.
             const auto load = o.has(busLoad) ? static_cast<uint8_t>(o.within(busLoad, busLoadLowest, busLoadHighest))
                                              : defaultBusLoad;
             return [=](T& t, E&) { return t.eyeDiagram(seconds, load); };
         }},
    };
    return table;
}

// True for an empty list, so a row without required options would match every command line and
// hide the rows after it.
bool allPresent(const OptionReader& reader, const std::vector<Option>& options) {
    for (const auto& option : options) {
        if (!reader.has(option)) return false;
    }
    return true;
}

}  // namespace

std::optional<CommandAction> prepareCommand(ArgumentMap& arguments, std::ostream& errors) {
    OptionReader reader(arguments, errors);
    for (const auto& command : commands()) {
        if (!allPresent(reader, command.required)) continue;
        // Only the first matching row is prepared. If its values are bad the search stops with
        // nullopt and does not try a later row.
        CommandAction action = command.prepare(reader);
        if (reader.failed()) return std::nullopt;
        return action;
    }
    // Help is an ordinary action that ignores the tool, so callers handle it like any other
    // command.
    return CommandAction([](Cmd_busmate&, std::ostream&) { return helpText(); });
}
