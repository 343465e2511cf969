/*
 * Feeds tool output, written out literally or built by helpers such as devicesDocument, to the
 * decoders and checks the decoded fields or the refusal. Most decoders return a result that is
 * false on failure, so the tests assert it before they reach into the value. decodeProgress
 * returns a plain int instead, and the last test checks portErrors, which searches raw text rather
 * than decoding a document. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "ToolDocuments.h"
#include "ToolMessages.h"
#include "ToolRecords.h"

namespace nodeflash {
namespace {

using namespace testing;

TEST(NodeflashToolRecords, DevicesListsEveryNodeInOrder) {
    auto devices = decodeDevices(devicesDocument({"5", "2", "17"}));
    ASSERT_TRUE(devices) << devices.error().message;
    EXPECT_EQ(devices->nodes, (std::vector<std::string>{"5", "2", "17"}));
    // An empty list is a good answer with no nodes, not a failure to decode.
    auto none = decodeDevices(devicesDocument({}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->nodes.empty());
}

TEST(NodeflashToolRecords, KeysMatchWithoutRegardToCase) {
    auto devices = decodeDevices(R"({"DEVICES": [{"Device": {"NODE": "9"}}]})");
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->nodes, std::vector<std::string>{"9"});
    // The mixed case sits at every level here, from the outer list down to the version text, so a
    // match that ignores case only for outer keys fails.
    auto version = decodeResponses(R"({"Responses": [{"VERSIONOBJECT": {"Node": "3", "VersionString": "1.2"}}]})");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->node, "3");
    EXPECT_EQ(version->versionString, "1.2");
}

TEST(NodeflashToolRecords, VersionReadsTheFirstElementOnly) {
    // The result holds one node and one version, so the second element (5, 3.0) must not overwrite
    // the first (4, 2.0).
    const std::string two =
        "{\"responses\" : [{\"versionObject\" : {\"node\" : \"4\", \"versionString\" : \"2.0\"}},"
        "{\"versionObject\" : {\"node\" : \"5\", \"versionString\" : \"3.0\"}}]}";
    auto version = decodeResponses(two);
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->hasElement);
    EXPECT_EQ(version->node, "4");
    EXPECT_EQ(version->versionString, "2.0");
    // A document without a version still decodes; hasElement is what tells it from one that names
    // a version.
    auto none = decodeResponses(noVersionDocument());
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->hasElement);
}

TEST(NodeflashToolRecords, VersionBytesAboveAsciiAreCharactersOfTheSameCode) {
    // The lone byte E9 is not valid UTF-8. It is taken as the character with code 233 and comes
    // out as that character's UTF-8 form, the two bytes C3 A9.
    auto version = decodeResponses(versionDocument("4", "2", "1.\xE9"));
    ASSERT_TRUE(version) << version.error().message;
    EXPECT_EQ(version->versionString, "1.\xC3\xA9");
}

TEST(NodeflashToolRecords, ConfigurationValueOrNone) {
    auto value = decodeMemoryResponses(configDocument("2", "4", "42"));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->value, "42");
    // An empty list and an element whose values are null both decode and leave the value unset, so
    // callers must test the value as well as the result.
    auto empty = decodeMemoryResponses("{\n\t\"responses\" : [\n\n]}\n");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->value);
    auto unset = decodeMemoryResponses(R"({"responses": [{"configObject": {"Value": null, "ValueHex": null}}]})");
    ASSERT_TRUE(unset);
    EXPECT_FALSE(unset->value);
}

TEST(NodeflashToolRecords, EnterResultAfterAWarningHasNoRequest) {
    auto entered = decodeEnterResult(enterDocument("boot"));
    ASSERT_TRUE(entered);
    EXPECT_EQ(entered->request, "boot");
    // A refusal is not a decoding error: the result is good and its request is the empty string.
    auto refused = decodeEnterResult(refusedEnterDocument("32", "5"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->request, "");
}

TEST(NodeflashToolRecords, InvalidateValue) {
    // The outcome is passed on as text, word for word, so "failure" and "no response" stay
    // distinct.
    for (const std::string outcome : {"success", "failure", "no response"}) {
        auto result = decodeInvalidateResult(invalidateDocument(outcome));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->value, outcome);
    }
}

TEST(NodeflashToolRecords, AnswersThatDoNotDecode) {
    // The faults lie at different depths: no JSON at all, text ahead of a good document, a list
    // cut short, the wrong outer type, then a node that is a number, missing, or not inside an
    // object. Leading text alone is enough for a refusal, even when the document after it is good.
    const std::vector<std::string> documents = {
        "",
        "\n",
        "--port=# (e.g. --port=15 for COM15)\n",
        "Cannot open /dev/ttyS4\n{\n\t\"devices\" : []}\n",
        "{\"devices\" : [",
        "[1, 2]",
        R"({"devices": {"device": {}}})",
        R"({"devices": [{"device": {"node": 5}}]})",
        R"({"devices": [{"device": {}}]})",
        R"({"devices": ["5"]})",
        // A version text holding a quote breaks the document.
        versionDocument("4", "2", "1.0\"x"),
        versionDocument("4", "2", "1.0\x01"),
    };
    for (const std::string& document : documents) {
        EXPECT_FALSE(decodeDevices(document)) << document;
    }
    // The broken quote goes to decodeResponses too, the decoder that reads version documents. The
    // lines after it show that a number such as 12 or 42 is refused where text is expected, not
    // converted.
    EXPECT_FALSE(decodeResponses(versionDocument("4", "2", "1.0\"x")));
    EXPECT_FALSE(decodeResponses(R"({"responses": [{"versionObject": {"versionString": 12}}]})"));
    EXPECT_FALSE(decodeMemoryResponses(R"({"responses": [{"configObject": {"Value": 42}}]})"));
    EXPECT_FALSE(decodeEnterResult(R"({"EnterResult": "boot"})"));
    EXPECT_FALSE(decodeInvalidateResult(R"({"invalidate": true})"));
}

TEST(NodeflashToolRecords, ProgressLines) {
    // Zero stands for every line that gives no whole number, so it cannot be told from a real 0
    // percent. 99.5 is not rounded, and 99999999999, too large for a 32-bit int, gives 0 instead
    // of wrapping. Text after the object is ignored, and -3 comes through unclamped, so the range
    // is left to the caller.
    const std::vector<std::pair<std::string, int>> lines = {
        {"{ \"update\" : 50 }", 50},
        {"{ \"UPDATE\" : 100 }", 100},
        {"{\"update\":7} trailing", 7},
        {"", 0},
        {"not json", 0},
        {"{ \"update\" : \"100\" }", 0},
        {"{ \"update\" : 99.5 }", 0},
        {"{ \"other\" : 100 }", 0},
        {"{ \"update\" : 99999999999 }", 0},
        {"{ \"update\" : -3 }", -3},
    };
    for (const auto& [line, percent] : lines) {
        EXPECT_EQ(decodeProgress(line), percent) << line;
    }
}

TEST(NodeflashToolMessages, PortErrorsAheadOfTheDocumentAreFound) {
    struct Case {
        std::string output;
        std::vector<std::string> errors;
    };
    // Errors are expected in output order and without their line ends, "\r\n" included. The search
    // stops at the first object, so "Error later" is not reported, while blank lines ahead of an
    // error or a missing final newline do not hide it.
    const std::vector<Case> cases = {
        {devicesDocument({"5"}), {}},
        {"Error opening /dev/ttyS2: No such file or directory\n" + devicesDocument({}),
         {"Error opening /dev/ttyS2: No such file or directory"}},
        {"Error from tcgetattr: Inappropriate ioctl for device\r\nError tcsetattr: Bad file descriptor\n{}\n",
         {"Error from tcgetattr: Inappropriate ioctl for device", "Error tcsetattr: Bad file descriptor"}},
        // A warning object ahead of the document, and an error text inside the document, are not port errors.
        {refusedEnterDocument("32", "5"), {}},
        {"{ \"error\" : \"failed to open file\" }\nError later\n", {}},
        {"\n\nError opening x: y", {"Error opening x: y"}},
        {"", {}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(portErrors(test.output), test.errors) << test.output;
    }
}

}  // namespace
}  // namespace nodeflash
