#include "CommandDispatch.h"

#include <functional>
#include <utility>
#include <vector>

#include "HelpText.h"
#include "NumberConversion.h"

namespace {

// An option that may be given in its long or short form ("" when it has none).
struct Option {
    const char* longKey;
    const char* shortKey;
};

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

constexpr uint8_t broadcastNode = 128;
constexpr uint8_t appConfigFirst = 0x80;
constexpr uint8_t appConfigLast = 0xFE;
constexpr uint8_t defaultBusLoad = 50;

// Reads numeric options; the first one that is not a number is reported and remembered.
class OptionReader {
public:
    OptionReader(ArgumentMap& arguments, std::ostream& errors)
        : arguments_(arguments), errors_(errors)
    {
    }

    bool has(const Option& option) const
    {
        return arguments_.exist(option.longKey, option.shortKey);
    }
    std::string text(const Option& option)
    {
        return arguments_.getValue(option.longKey, option.shortKey);
    }
    uint8_t u8(const Option& option) { return static_cast<uint8_t>(number(option)); }
    uint32_t u32(const Option& option) { return static_cast<uint32_t>(number(option)); }
    uint64_t u64(const Option& option) { return number(option); }
    bool failed() const { return failed_; }

private:
    uint64_t number(const Option& option)
    {
        if (failed_)
            return 0;
        const std::string key = arguments_.presentKey(option.longKey, option.shortKey);
        if (key.empty()) {
            errors_ << "cmd-busmate: this command needs " << option.longKey
                    << (*option.shortKey ? std::string(" or ") + option.shortKey : "") << "\n";
            failed_ = true;
            return 0;
        }
        const std::string value = arguments_.getValue(key);
        const auto parsed = parseNumber(value);
        if (!parsed) {
            errors_ << "cmd-busmate: " << key << " needs a number (decimal, 0x hexadecimal or 0 octal), got \""
                    << value << "\"\n";
            failed_ = true;
            return 0;
        }
        return *parsed;
    }

    ArgumentMap& arguments_;
    std::ostream& errors_;
    bool failed_ = false;
};

struct Command {
    std::vector<Option> required;
    std::function<std::string(OptionReader&, Cmd_busmate&, std::ostream&)> run;
};

const std::vector<Command>& commands()
{
    using R = OptionReader;
    using T = Cmd_busmate;
    using E = std::ostream;
    // Priority order: the first row whose options are all present runs.
    static const std::vector<Command> table = {
        {{writeOpt, length, node, data},
         [](R& o, T& t, E&) {
             const auto n = o.u8(node), p = o.u8(writeOpt), l = o.u8(length);
             const auto v = o.u32(data);
             return o.failed() ? "" : t.setParameterValue(n, p, l, v);
         }},
        {{readOpt, node},
         [](R& o, T& t, E&) {
             const auto n = o.u8(node), p = o.u8(readOpt);
             return o.failed() ? "" : t.getParameterValue(n, p);
         }},
        {{readAll, node},
         [](R& o, T& t, E&) {
             const auto n = o.u8(node);
             return o.failed() ? "" : t.getAllParameterValues(n);
         }},
        {{deleteOpt, node},
         [](R& o, T& t, E&) {
             const auto n = o.u8(node), p = o.u8(deleteOpt);
             return o.failed() ? "" : t.deleteParameterValue(n, p);
         }},
        {{clearNodeId, node},
         [](R& o, T& t, E&) {
             const auto n = o.u8(node);
             return o.failed() ? "" : t.clearNodeId(n);
         }},
        {{enterBoot, node},
         [](R& o, T& t, E&) {
             const auto n = o.u8(node);
             return o.failed() ? "" : t.enterBoot(n);
         }},
        {{enterApp, node},
         [](R& o, T& t, E&) {
             const auto n = o.u8(node);
             return o.failed() ? "" : t.enterApp(n);
         }},
        {{invalidate, node},
         [](R& o, T& t, E&) {
             const auto n = o.u8(node);
             return o.failed() ? "" : t.invalidateAppAndLib(n);
         }},
        {{discover}, [](R&, T& t, E&) { return t.discover(); }},
        {{discoverApp}, [](R&, T& t, E&) { return t.discoverApp(); }},
        {{checkDuplicate}, [](R&, T& t, E&) { return t.checkduplicates(); }},
        {{requestUid, node},
         [](R& o, T& t, E&) {
             const auto n = o.u8(node);
             return o.failed() ? "" : t.getUniqueId(n);
         }},
        {{light, extendedId},
         [](R& o, T& t, E&) {
             const auto id = o.u32(extendedId);
             return o.failed() ? "" : t.lightLED(id);
         }},
        {{setUid},
         [](R& o, T& t, E&) {
             const auto n = o.u8(node);
             const auto uid = o.u64(setUid);
             return o.failed() ? "" : t.setUniqueId(n, uid);
         }},
        {{getVersion, node, loadModule},
         [](R& o, T& t, E&) {
             const auto n = o.u8(node), m = o.u8(loadModule);
             return o.failed() ? "" : t.getVersion(n, m);
         }},
        {{update, node, loadModule},
         [](R& o, T& t, E&) {
             const auto n = o.u8(node), m = o.u8(loadModule);
             return o.failed() ? "" : t.updateModule(n, m, o.text(update));
         }},
        {{newNodeId, extendedId},
         [](R& o, T& t, E&) {
             const auto n = o.u8(newNodeId);
             const auto id = o.u32(extendedId);
             return o.failed() ? "" : t.setNodeIdforNodeWithConfigAddress(n, id);
         }},
        {{clearAppCfg, node},
         [](R& o, T& t, E& errors) -> std::string {
             const auto n = o.u8(node);
             if (o.failed())
                 return "";
             if (n == broadcastNode) {
                 errors << "node id 128 not allowed for this function" << std::endl;
                 return "";
             }
             return t.clearRange(n, appConfigFirst, appConfigLast);
         }},
        {{eye},
         [](R& o, T& t, E&) {
             const auto seconds = o.u32(eye);
             const auto load = o.has(busLoad) ? o.u8(busLoad) : defaultBusLoad;
             return o.failed() ? "" : t.eyeDiagram(seconds, load);
         }},
    };
    return table;
}

bool allPresent(const OptionReader& reader, const std::vector<Option>& options)
{
    for (const auto& option : options) {
        if (!reader.has(option))
            return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> dispatchCommand(ArgumentMap& arguments, Cmd_busmate& tool,
                                           std::ostream& errors)
{
    OptionReader reader(arguments, errors);
    for (const auto& command : commands()) {
        if (!allPresent(reader, command.required))
            continue;
        std::string document = command.run(reader, tool, errors);
        if (reader.failed())
            return std::nullopt;
        return document;
    }
    return helpText();
}
