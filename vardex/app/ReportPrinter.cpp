/*
 * Prints a report document as indented JSON with its own line breaks and escapes. printReport
 * starts printValue at level 0; scalars are written at once, while objects and arrays go through
 * printContainer, which calls back into printValue one level deeper for each item. All of them
 * append to the one string that is passed along by reference.
 */
#include "vardex/app/ReportPrinter.h"

namespace vardex {
namespace {

// The serialiser breaks lines with CR LF and the log file is written as text, where
// every LF becomes CR LF.
constexpr const char* kLineBreak = "\r\r\n";
// Ends the document after the outermost value, with one CR where the breaks inside have two.
constexpr const char* kFinalLineEnd = "\r\n";
constexpr const char* kHexDigits = "0123456789abcdef";

void printValue(const ReportJson& value, int level, std::string& out);

void indent(int level, std::string& out) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// Shared by objects and arrays: only the brackets and the way one item is printed differ, and the
// latter comes in as printItem, which gets a key-value pair or a plain element.
template <typename Items, typename PrintItem>
void printContainer(const Items& items, char open, char close, int level, std::string& out, PrintItem printItem) {
    // An empty container stays on one line as {} or [], without a break or indent.
    if (items.empty()) {
        out += open;
        out += close;
        return;
    }
    out += open;
    out += kLineBreak;
    // Counts down so that a comma follows every item but the last: with three items it is 2, 1 and
    // 0 after the decrement, and 0 adds none.
    std::size_t left = items.size();
    for (const auto& item : items) {
        indent(level + 1, out);
        printItem(item);
        if (--left > 0) out += ',';
        out += kLineBreak;
    }
    // The closing bracket lines up with the line that opened the container, one level left of its
    // items. No break follows it, since the caller adds the comma and the break.
    indent(level, out);
    out += close;
}

void printValue(const ReportJson& value, int level, std::string& out) {
    switch (value.type()) {
        case ReportJson::value_t::object:
            // The value gets level + 1 because the member itself is indented that far, so a nested
            // closing bracket lines up with its key.
            printContainer(value.get_ref<const ReportJson::object_t&>(), '{', '}', level, out, [&](const auto& member) {
                out += quoteReportText(member.first);
                out += ": ";
                printValue(member.second, level + 1, out);
            });
            break;
        case ReportJson::value_t::array:
            printContainer(value.get_ref<const ReportJson::array_t&>(), '[', ']', level, out,
                           [&](const ReportJson& element) { printValue(element, level + 1, out); });
            break;
        case ReportJson::value_t::string:
            out += quoteReportText(value.get_ref<const std::string&>());
            break;
        case ReportJson::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            break;
        case ReportJson::value_t::number_integer:
            out += std::to_string(value.get<std::int64_t>());
            break;
        // Read apart from the signed case, so that a value above the int64 range keeps its number.
        case ReportJson::value_t::number_unsigned:
            out += std::to_string(value.get<std::uint64_t>());
            break;
        case ReportJson::value_t::number_float:
            out += std::to_string(value.get<double>());
            break;
        // Null itself, and any type without a case above, is printed as null.
        default:
            out += "null";
            break;
    }
}

}  // namespace

// Returns the text in double quotes with JSON escapes. Object keys and string values both pass
// through here, so they follow the same rules.
std::string quoteReportText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would
            // be negative there and be taken for control characters. With it they are copied
            // unchanged.
            default:
                // Any other control character would make the document invalid JSON.
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += kHexDigits[(static_cast<unsigned char>(c) >> 4) & 0xF];
                    out += kHexDigits[static_cast<unsigned char>(c) & 0xF];
                } else {
                    out += c;
                }
                break;
        }
    }
    out += '"';
    return out;
}

std::string printReport(const ReportJson& document) {
    std::string out;
    printValue(document, 0, out);
    out += kFinalLineEnd;
    return out;
}

}  // namespace vardex
