#pragma once
// The report's exact text: two blanks a level, one member a line, the report's own
// escaping, and the line ends of the log file.
#include <string>

#include <nlohmann/json.hpp>

namespace vardex {

using ReportJson = nlohmann::ordered_json;

// The document as the log file holds it: every line break inside the document is
// CR CR LF, and the last line ends in CR LF.
std::string printReport(const ReportJson& document);

// A text in double quotes: quote, backslash, BS, FF, LF, CR, TAB and NUL escaped; every
// other byte, control bytes and UTF-8 included, written unchanged.
std::string quoteReportText(const std::string& text);

}  // namespace vardex
