/*
 * Feeds a ResultDocument hand-made sequences of task callbacks and compares the whole text it
 * yields, down to tabs and line ends. Table rows pair a function that makes the callbacks with the
 * expected document and progress text, and each row gets a fresh document, so no row depends on
 * another. Further tests cover the last state seen, the escaping of version strings, and the
 * messages for downloads that fail.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "ResultDocument.h"

using namespace NV_CAN;

namespace {

struct DocumentCase {
    const char* name;
    std::function<void(ResultDocument&)> callbacks;
    std::string output;
    std::string progress;
};

// The record type behind data has to fit the task and state, because a void pointer carries no
// type to check. The records are locals of each case and are gone before output() is read, so the
// document must have taken their values during the call.
void call(ResultDocument& d, uint8_t node, TaskID task, const void* data, TaskState state) {
    d.onCallback(node, task, const_cast<void*>(data), state);
}

// Separators are spelled out exactly because they differ between tasks: configuration entries are
// joined by a comma and a line end, while device entries end their own line before the comma.
const DocumentCase cases[] = {
    {"read answered",
     [](ResultDocument& d) {
         // 2365 is 9*256 + 3*16 + 13, hence 0x93d; both printed forms come from this one value.
         ConfigValueRecord r{10, 0x1234, 2365};
         call(d, 2, ConfigMem, &r, Result);
         // Completed without data adds no entry of its own; the list holds just what Result
         // delivered.
         call(d, 2, ConfigMem, nullptr, Completed);
     },
     "{\n\t\"responses\" : [\n"
     "\t\t{ \"configObject\" : {\n\t\t\t\"node\" : \"2\",\n\t\t\t\"ConfigId\" : \"10\",\n"
     "\t\t\t\"ExtendedId\" : \"0x1234\",\n\t\t\t\"Value\" : \"2365\",\n"
     "\t\t\t\"ValueHex\" : \"0x93d\"\n\t\t}}"
     "\n]}",
     ""},
    {"read answered without value, and a broadcast read of two nodes",
     [](ResultDocument& d) {
         // A node that answers without holding the parameter is still listed, with a bare null in
         // place of a quoted number. The state goes with the record type: NoResult brings the form
         // without a value, Result the one with it.
         ConfigNoValueRecord none{10, 0x1234};
         // The largest 32-bit value catches signed printing, which would show -1 instead of
         // 4294967295.
         ConfigValueRecord value{10, 0x99, 0xFFFFFFFF};
         // Both entries print 128, the id passed with the callback, so only the extended ids tell
         // the two answers apart.
         call(d, 128, ConfigMem, &none, NoResult);
         call(d, 128, ConfigMem, &value, Result);
         call(d, 128, ConfigMem, nullptr, Completed);
     },
     "{\n\t\"responses\" : [\n"
     "\t\t{ \"configObject\" : {\n\t\t\t\"node\" : \"128\",\n\t\t\t\"ConfigId\" : \"10\",\n"
     "\t\t\t\"ExtendedId\" : \"0x1234\",\n\t\t\t\"Value\" : null,\n\t\t\t\"ValueHex\" : null\n\t\t}},\n"
     "\t\t{ \"configObject\" : {\n\t\t\t\"node\" : \"128\",\n\t\t\t\"ConfigId\" : \"10\",\n"
     "\t\t\t\"ExtendedId\" : \"0x99\",\n\t\t\t\"Value\" : \"4294967295\",\n"
     "\t\t\t\"ValueHex\" : \"0xffffffff\"\n\t\t}}"
     "\n]}",
     ""},
    {"read without answer", [](ResultDocument& d) { call(d, 2, ConfigMem, nullptr, Completed); },
     "{\n\t\"responses\" : [\n\n]}", ""},
    {"two nodes discovered",
     [](ResultDocument& d) {
         // The second unique id is zero and must still be printed, as 0x0.
         UniqueIdRecord a{0x1234, 0xAABBCCDD}, b{0x10, 0};
         call(d, 2, Discover, &a, Result);
         call(d, 7, Discover, &b, Result);
         // The closing call names node 0, which must not turn up as a device.
         call(d, 0, Discover, nullptr, Completed);
     },
     "{\n\t\"devices\" : ["
     "{\n\t\t\"device\" : {\n\t\t\t\"node\" : \"2\",\n\t\t\t\"ExtendedId\" : \"0x1234\",\n"
     "\t\t\t\"uid\" : \"0xaabbccdd\"\n\t\t}\n\t}\n"
     ",\n"
     "{\n\t\t\"device\" : {\n\t\t\t\"node\" : \"7\",\n\t\t\t\"ExtendedId\" : \"0x10\",\n"
     "\t\t\t\"uid\" : \"0x0\"\n\t\t}\n\t}\n"
     "]}",
     ""},
    {"nothing discovered", [](ResultDocument& d) { call(d, 0, DiscoverApp, nullptr, Completed); },
     "{\n\t\"devices\" : []}", ""},
    {"unique id in decimal",
     [](ResultDocument& d) {
         // The id needs more than 32 bits: 6*2^40 + 5*2^32 + 4*2^24 + 3*2^16 + 2*2^8 + 1 =
         // 6618611909121. This task prints it in decimal, whereas discovery prints the same field
         // in hexadecimal.
         UniqueIdRecord r{0x1234, 0x060504030201};
         call(d, 2, GetUniqueId, &r, Result);
         call(d, 2, GetUniqueId, nullptr, Completed);
     },
     "{\n\t\"responses\" : [\n"
     "{\n\t\t\"device\" : {\n\t\t\t\"node\" : \"2\",\n\t\t\t\"ExtendedId\" : \"0x1234\",\n"
     "\t\t\t\"uid\" : \"6618611909121\"\n\t\t}\n\t}\n"
     "\n]}",
     ""},
    {"new node id",
     [](ResultDocument& d) {
         // The record holds only the extended id; the new node id in the text is the node argument
         // of the callback.
         ExtendedIdRecord r{0x1234};
         call(d, 9, SetNodeId, &r, Result);
         call(d, 9, SetNodeId, nullptr, Completed);
     },
     "{\n\t\"responses\" : [\n"
     "\t\t{ \"configObject\" : {\n\t\t\t\"NewNodeId\" : \"9\",\n\t\t\t\"ExtendedId\" : \"0x1234\"}\n}"
     "\n]}",
     ""},
    {"version of one node",
     [](ResultDocument& d) {
         // The expected text has 0x20, the smaller extended id, first, not the order written here.
         // The module number is held once and repeated in each entry.
         VersionRecord r{{{0x1234, "1.2.3"}, {0x20, "2.0"}}, Loadmodule_Id{2}};
         // All versions arrive together with Completed; no Result call comes before it.
         call(d, 2, GetVersion, &r, Completed);
     },
     "{\n\t\"responses\" : [\n"
     "\t\t{\"versionObject\" : {\n\t\t\t\"node\" : \"2\",\n\t\t\t\"ExtendedId\" : \"0x20\",\n"
     "\t\t\t\"Loadmodule\" : \"2\",\n\t\t\t\"versionString\" : \"2.0\"}},\n"
     "\t\t{\"versionObject\" : {\n\t\t\t\"node\" : \"2\",\n\t\t\t\"ExtendedId\" : \"0x1234\",\n"
     "\t\t\t\"Loadmodule\" : \"2\",\n\t\t\t\"versionString\" : \"1.2.3\"}}"
     "\n]}",
     ""},
    {"version without answer",
     [](ResultDocument& d) {
         // An empty collection must give the same empty list as a read that nobody answered.
         VersionRecord r{{}, Loadmodule_Id{1}};
         call(d, 2, GetVersion, &r, Completed);
     },
     "{\n\t\"responses\" : [\n\n]}", ""},
    {"read all",
     [](ResultDocument& d) {
         // Like the versions, the whole list comes with Completed. Its entries close on the line
         // of ValueHex, unlike those of a single read, so the two layouts cannot share one
         // expected text.
         ConfigListRecord r{{0x1234, 2, 7}, {0x1234, 10, 2365}};
         call(d, 2, ReadAllConfigMem, &r, Completed);
     },
     "{\n\t\"responses\" : [\n"
     "\t\t{ \"configObject\" : {\n\t\t\t\"node\" : \"2\",\n\t\t\t\"ConfigId\" : \"2\",\n"
     "\t\t\t\"ExtendedId\" : \"0x1234\",\n\t\t\t\"Value\" : \"7\",\n\t\t\t\"ValueHex\" : \"0x7\" }},\n"
     "\t\t{ \"configObject\" : {\n\t\t\t\"node\" : \"2\",\n\t\t\t\"ConfigId\" : \"10\",\n"
     "\t\t\t\"ExtendedId\" : \"0x1234\",\n\t\t\t\"Value\" : \"2365\",\n\t\t\t\"ValueHex\" : \"0x93d\" }}"
     "\n]}",
     ""},
    {"enter boot loader with rejoin",
     [](ResultDocument& d) {
         // Two calls make one object: the first reports that the request was accepted, the second
         // that the node was seen again.
         FlagRecord accepted{0x1234, true}, seen{0x1234, true};
         call(d, 2, EnterBootloader, &accepted, Result);
         call(d, 2, EnterBootloader, &seen, Completed);
     },
     "{\n\t\"EnterResult\" : \n\t{\n\t\t\"result\" : \"boot\",\n"
     "\t\t\"Request\" : \"boot\",\n"
     "\t\t\"ExtendedId\" : \"0x1234\"\n\t}\n}",
     ""},
    {"enter application seen after an application discovery",
     [](ResultDocument& d) {
         // The accepting record is the same as in the boot loader case and only the flag of the
         // second one differs, so "result" has to follow the second: true gives "boot", false
         // gives "application". "Request" names the task that was asked for.
         FlagRecord accepted{0x1234, true}, seen{0x1234, false};
         call(d, 2, EnterApplication, &accepted, Result);
         call(d, 2, EnterApplication, &seen, Completed);
     },
     "{\n\t\"EnterResult\" : \n\t{\n\t\t\"result\" : \"application\",\n"
     "\t\t\"Request\" : \"application\",\n"
     "\t\t\"ExtendedId\" : \"0x1234\"\n\t}\n}",
     ""},
    {"node not back after enter boot loader",
     [](ResultDocument& d) {
         // When the closing call brings NoResult and no data, the earlier acceptance must not
         // produce an EnterResult; the warning, with the task number in decimal, is the entire
         // text.
         FlagRecord accepted{0x1234, true};
         call(d, 2, EnterBootloader, &accepted, Result);
         call(d, 2, EnterBootloader, nullptr, NoResult);
     },
     "\t\t{ \"Warning\" : {\n\t\t\t\"reason\" : \"unhandled response\",\n"
     "\t\t\t\"task\" : \"32\",\n\t\t\t\"node\" : \"2\"\n\t\t\t}\n\t\t}\n",
     ""},
    {"unexpected answer of another kind",
     [](ResultDocument& d) {
         // This record has an extended id but no unique id, so it cannot become a device entry.
         // The warning gains an ExtendedId line, and the usual empty list still follows once the
         // task completes.
         ExtendedIdRecord r{0xabc};
         call(d, 2, GetUniqueId, &r, NoResult);
         call(d, 2, GetUniqueId, nullptr, Completed);
     },
     "\t\t{ \"Warning\" : {\n\t\t\t\"reason\" : \"unhandled response\",\n"
     "\t\t\t\"task\" : \"2\",\n\t\t\t\"node\" : \"2\",\n\t\t\t\"ExtendedId\" : \"0xabc\",\n"
     "\t\t\t}\n\t\t}\n"
     "{\n\t\"responses\" : [\n\n]}",
     ""},
    {"invalidate accepted",
     [](ResultDocument& d) {
         // The outcome is fixed by the call before Completed: Result gives "success", NoResult
         // gives "failure", and a lone Completed gives "no response". The closing call must not
         // overwrite an outcome already reported.
         FlagRecord r{0x1234, true};
         call(d, 2, InvalidateAppAndLib, &r, Result);
         call(d, 2, InvalidateAppAndLib, nullptr, Completed);
     },
     "{ \"invalidate\" : \"success\" }\n", ""},
    {"invalidate refused",
     [](ResultDocument& d) {
         FlagRecord r{0x1234, false};
         call(d, 2, InvalidateAppAndLib, &r, NoResult);
         call(d, 2, InvalidateAppAndLib, nullptr, Completed);
     },
     "{ \"invalidate\" : \"failure\" }\n", ""},
    {"invalidate without answer", [](ResultDocument& d) { call(d, 2, InvalidateAppAndLib, nullptr, Completed); },
     "{ \"invalidate\" : \"no response\" }\n", ""},
    {"light on",
     [](ResultDocument& d) {
         // The node argument does not appear in this text; only the outcome is printed.
         FlagRecord r{0x1234, true};
         call(d, 0x34, LightLED, &r, Result);
         call(d, 0x34, LightLED, nullptr, Completed);
     },
     "{ \"light\" : \"on\" }\n", ""},
    {"light without answer", [](ResultDocument& d) { call(d, 0x34, LightLED, nullptr, Completed); },
     "{ \"light\" : \"no response\" }\n", ""},
    {"clear range of two parameters",
     [](ResultDocument& d) {
         // Each callback reports one cleared parameter. Both carry the same extended id, so the
         // device is printed once and the parameters 128 and 130 gather in one array. The id has
         // its top bit set and must print as unsigned hexadecimal.
         ClearRangeRecord a{128, true, 0x80001234}, b{130, true, 0x80001234};
         call(d, 3, ClearRange, &a, Result);
         call(d, 3, ClearRange, &b, Result);
         call(d, 3, ClearRange, nullptr, Completed);
     },
     "{\n\t\"clear-range\" : {"
     "\n\t\t\"device\" : {\n\t\t\t\"node\" : \"3\",\n\t\t\t\"ExtendedId\" : \"0x80001234\"\n\t\t},\n"
     "\t\t\"cleared\": [128,130"
     "]\n\t}\n}\n",
     ""},
    {"clear range with nothing to clear", [](ResultDocument& d) { call(d, 3, ClearRange, nullptr, Completed); },
     "{ \"clear-range\" : \"no appcfg to delete\" }\n", ""},
    {"clear range refused", [](ResultDocument& d) { call(d, 128, ConfigMem, nullptr, NoResult); }, "", ""},
    {"duplicates",
     [](ResultDocument& d) {
         // Three extended ids share node id 4 and arrive as two overlapping pairs, 0x10 with 0x20
         // and 0x20 with 0x30. Each pair keeps its own entry; they are not merged into a group of
         // three.
         DuplicateRecord a{4, 0x10, 0x20}, b{4, 0x20, 0x30};
         call(d, 4, CheckDuplicates, &a, Result);
         call(d, 4, CheckDuplicates, &b, Result);
         call(d, 0, CheckDuplicates, nullptr, Completed);
     },
     "{\n\t\"duplicates\": ["
     "{\n\t\t\"duplicate\" : {\n\t\t\t\"node\" : \"4\",\n\t\t\t\"ExtendedId_1\" : \"0x10\",\n"
     "\t\t\t\"ExtendedId_2\" : \"0x20\"\n\n\t\t}\n\t}\n"
     ",\n"
     "{\n\t\t\"duplicate\" : {\n\t\t\t\"node\" : \"4\",\n\t\t\t\"ExtendedId_1\" : \"0x20\",\n"
     "\t\t\t\"ExtendedId_2\" : \"0x30\"\n\n\t\t}\n\t}\n"
     "]\n}",
     ""},
    {"clear node id",
     [](ResultDocument& d) {
         // The deletion and the later sighting of the node are two calls but must give a single
         // object.
         FlagRecord deleted{0x1234, true}, seen{0x1234, false};
         call(d, 2, ClearNodeId, &deleted, Result);
         call(d, 2, ClearNodeId, &seen, Completed);
     },
     "{\n\t\"ClearResponse\": {\n\t\t\"ExtendedId\": \"0x1234\",\n"
     "\t\t\"NodeIdCleared\": \"success\"\n\t}\n}",
     ""},
    {"download",
     [](ResultDocument& d) {
         // Percentages arrive as single bytes behind the data pointer. They go to the progress
         // stream one line per call, while the document stays empty; the 100 comes from
         // UpdateFinish, not from a data step.
         uint8_t ten = 10, twenty = 20, hundred = 100;
         call(d, 2, UpdateData, &ten, Result);
         call(d, 2, UpdateData, &twenty, Result);
         call(d, 2, UpdateFinish, &hundred, Completed);
     },
     "", "{ \"update\" : 10 }\n{ \"update\" : 20 }\n{ \"update\" : 100 }\n"},
    {"download refused at start", [](ResultDocument& d) { call(d, 2, UpdateStart, nullptr, NoResult); }, "", ""},
    {"eye diagram",
     [](ResultDocument& d) {
         // The device is reported before the summary, yet the summary's counters stand first in
         // the text, so devices have to be held back until Completed. The rate prints as 1.5,
         // without padding zeros.
         EyeDeviceRecord device{0x1234, 0xAB, 3, 1.5f};
         EyeSummaryRecord summary{200, 400, 3, 20, 1};
         call(d, 2, EyeDiagram, &device, Result);
         call(d, 0, EyeDiagram, &summary, Completed);
     },
     "{\n\t\"eye_diagram\": {\n"
     "\t\t\"broadcast_frames\": \"200\",\n\t\t\"total_frames\": \"400\",\n"
     "\t\t\"dropped_frames\": \"3\",\n\t\t\"iterations\": \"20\",\n\t\t\"burst_overrun\": \"1\",\n"
     "\t\t\"devices\": ["
     "\n\t\t\t{\n\t\t\t\t\"device\": {\n\t\t\t\t\t\"node\": \"2\",\n"
     "\t\t\t\t\t\"ExtendedId\": \"0x1234\",\n\t\t\t\t\t\"uid\": \"0xab\",\n"
     "\t\t\t\t\t\"dropped_frames\": \"3\",\n\t\t\t\t\t\"error_rate_percent\": \"1.5\"\n"
     "\t\t\t\t}\n\t\t\t}"
     "\n\t\t]\n"
     "\t}\n}",
     ""},
    {"eye diagram without devices",
     [](ResultDocument& d) {
         // Without devices the array closes on its own line as [], not with the line break that
         // follows a filled one.
         EyeSummaryRecord summary{10, 10, 0, 1, 0};
         call(d, 0, EyeDiagram, &summary, Completed);
     },
     "{\n\t\"eye_diagram\": {\n"
     "\t\t\"broadcast_frames\": \"10\",\n\t\t\"total_frames\": \"10\",\n"
     "\t\t\"dropped_frames\": \"0\",\n\t\t\"iterations\": \"1\",\n\t\t\"burst_overrun\": \"0\",\n"
     "\t\t\"devices\": []\n\t}\n}",
     ""},
};

TEST(ResultDocument, WholeDocuments) {
    // The error stream is not compared here; the download failure test below checks it.
    for (const auto& c : cases) {
        std::ostringstream progress, errors;
        ResultDocument document(progress, errors);
        c.callbacks(document);
        EXPECT_EQ(document.output(), c.output) << c.name;
        EXPECT_EQ(progress.str(), c.progress) << c.name;
    }
}

// The last state starts at a value of its own, so a caller can tell that no callback came from any
// real state. After that it follows the latest call: Result after the 10 percent report, then
// NoResult once the data step fails.
TEST(ResultDocument, LastStateFollowsCallbacks) {
    std::ostringstream progress, errors;
    ResultDocument document(progress, errors);
    EXPECT_EQ(document.lastState(), ResultDocument::NoCallbackYet);
    uint8_t percent = 10;
    call(document, 2, UpdateData, &percent, Result);
    EXPECT_EQ(document.lastState(), uint32_t{Result});
    call(document, 2, UpdateData, nullptr, NoResult);
    EXPECT_EQ(document.lastState(), uint32_t{NoResult});
}

}  // namespace

namespace {

// The version goes in exactly as given, so callers pass it already escaped and the expected
// escapes stay visible in their tables.
std::string versionDocument(const std::string& versionString) {
    return "{\n\t\"responses\" : [\n\t\t{\"versionObject\" : {\n\t\t\t\"node\" : \"2\",\n"
           "\t\t\t\"ExtendedId\" : \"0x1234\",\n\t\t\t\"Loadmodule\" : \"2\",\n"
           "\t\t\t\"versionString\" : \"" +
           versionString + "\"}}\n]}";
}

}  // namespace

TEST(ResultDocument, NodeTextsStayInsideTheirQuotes) {
    const struct {
        const char* name;
        // Raw bytes as they stand in the version record.
        std::string text;
        // What must stand between the quotes. Valid UTF-8 passes unchanged, while a malformed
        // sequence is escaped byte by byte: 0xFF starts nothing, 0xC3 is followed by a bracket,
        // 0xE2 0x82 lacks its third byte, and 0xED 0xA0 0x80 would encode a surrogate, which UTF-8
        // forbids.
        std::string printed;
    } cases[] = {
        {"plain version", "1.2.3", "1.2.3"},
        {"quote", "1.2\", \"x\" : \"y", "1.2\\\", \\\"x\\\" : \\\"y"},
        {"backslash", "1\\2", "1\\\\2"},
        {"line end, tab and carriage return", "1\n2\t3\r", "1\\n2\\t3\\r"},
        {"other control bytes", std::string("\x01\x1f\b\f", 4), "\\u0001\\u001f\\b\\f"},
        {"UTF-8 kept as it is", "v\xC2\xB5\xE2\x82\xAC\xF0\x9F\x98\x80", "v\xC2\xB5\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"bytes that are not UTF-8", "\xFF\xC3(\xE2\x82\xED\xA0\x80",
         "\\u00ff\\u00c3(\\u00e2\\u0082\\u00ed\\u00a0\\u0080"},
        {"delete is no control byte for JSON", "\x7F", "\x7F"},
    };
    for (const auto& c : cases) {
        std::ostringstream progress, errors;
        ResultDocument document(progress, errors);
        VersionRecord record{{{0x1234, c.text}}, static_cast<Loadmodule_Id>(2)};
        call(document, 2, GetVersion, &record, Completed);
        EXPECT_EQ(document.output(), versionDocument(c.printed)) << c.name;
    }
}

// The message is chosen by the step that fails, not by what came before: the UpdateStart row also
// follows a 10 percent report and still expects the text for a download that did not start.
TEST(ResultDocument, DownloadFailuresAreToldBesideTheDocument) {
    const struct {
        TaskID step;
        std::string errors;
    } cases[] = {
        {UpdateStart,
         "cmd-busmate: the download into node 2 did not start: the node did not accept it. Nothing was "
         "written; put the node into its boot loader (--enterboot) and run the update again.\n"},
        {UpdateData,
         "cmd-busmate: the download into node 2 broke off: the node stopped accepting data. Its firmware "
         "for this module is incomplete; run the update again.\n"},
        {UpdateFinish,
         "cmd-busmate: the download into node 2 was not accepted at its end: the node refused or did not "
         "answer the finish request. Run the update again.\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream progress, errors;
        ResultDocument document(progress, errors);
        uint8_t ten = 10;
        call(document, 2, UpdateData, &ten, Result);
        call(document, 2, c.step, nullptr, NoResult);
        // The progress already printed stays, but the failure adds no line to it, so a reader of
        // that stream never sees 100.
        EXPECT_EQ(progress.str(), "{ \"update\" : 10 }\n") << c.step;
        EXPECT_EQ(document.output(), "") << c.step;
        EXPECT_EQ(errors.str(), c.errors);
    }
}
