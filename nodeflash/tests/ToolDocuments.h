// The tool's answers, as the tool prints them (document and the final line end).
#pragma once

#include <string>
#include <vector>

namespace nodeflash::testing {

// Builds the answer that lists the devices found. With no nodes the list is empty: "devices" : [].
inline std::string devicesDocument(const std::vector<std::string>& nodes) {
    std::string fragments;
    for (const std::string& node : nodes) {
        // The separator goes in front of every entry but the first, so no comma trails the last
        // one.
        if (!fragments.empty()) {
            fragments += ",\n";
        }
        fragments += "{\n\t\t\"device\" : {\n\t\t\t\"node\" : \"" + node +
                     "\",\n\t\t\t\"ExtendedId\" : \"0x1234\",\n\t\t\t\"uid\" : \"0xaabbccdd\"\n\t\t}\n\t}\n";
    }
    return "{\n\t\"devices\" : [" + fragments + "]}\n";
}

// No version: the responses wrapper with an empty list.
inline std::string versionDocument(const std::string& node, const std::string& module, const std::string& version) {
    // The arguments are inserted without escaping, so they must not contain quotes or backslashes.
    // An empty version still gives a version object, unlike noVersionDocument().
    return "{\n\t\"responses\" : [\n\t\t{\"versionObject\" : {\n\t\t\t\"node\" : \"" + node +
           "\",\n\t\t\t\"ExtendedId\" : \"0x1234\",\n\t\t\t\"Loadmodule\" : \"" + module +
           "\",\n\t\t\t\"versionString\" : \"" + version + "\"}}\n]}\n";
}

inline std::string noVersionDocument() { return "{\n\t\"responses\" : [\n\n]}\n"; }

// ValueHex stays "0x0" whatever the value, so a test can rely on Value alone. For an answer to
// -r4, parameter is "4".
inline std::string configDocument(const std::string& node, const std::string& parameter, const std::string& value) {
    return "{\n\t\"responses\" : [\n\t\t{ \"configObject\" : {\n\t\t\t\"node\" : \"" + node +
           "\",\n\t\t\t\"ConfigId\" : \"" + parameter +
           "\",\n\t\t\t\"ExtendedId\" : \"0x1234\",\n\t\t\t\"Value\" : \"" + value +
           "\",\n\t\t\t\"ValueHex\" : \"0x0\"\n\t\t}}\n]}\n";
}

// An accepted request: the same word appears as the result and as the request.
inline std::string enterDocument(const std::string& request) {
    return "{\n\t\"EnterResult\" : \n\t{\n\t\t\"result\" : \"" + request + "\",\n\t\t\"Request\" : \"" + request +
           "\",\n\t\t\"ExtendedId\" : \"0x1234\"\n\t}\n}\n";
}

// A node that refused: the warning object, then the result without a request.
inline std::string refusedEnterDocument(const std::string& task, const std::string& node) {
    // Two objects follow one another with nothing around them, so the whole text is not a single
    // JSON document. The result is "application" whatever the task was.
    return "\t\t{ \"Warning\" : {\n\t\t\t\"reason\" : \"unhandled response\",\n\t\t\t\"task\" : \"" + task +
           "\",\n\t\t\t\"node\" : \"" + node +
           "\"\n\t\t\t}\n\t\t}\n{\n\t\"EnterResult\" : \n\t{\n\t\t\"result\" : \"application\",\n\t\t\"ExtendedId\" : "
           "\"0x1234\"\n\t}\n}\n";
}

// Ends with an empty line, where the other documents end with a single line end.
inline std::string invalidateDocument(const std::string& outcome) {
    return "{ \"invalidate\" : \"" + outcome + "\" }\n\n";
}

}  // namespace nodeflash::testing
