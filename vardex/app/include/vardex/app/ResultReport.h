#pragma once
// The run's result report: the command line, every manikin listed with its outcome, the
// closing counts and the run's outcome. Members keep the order in which they are first
// added; the document has no size limit, so nothing is dropped.
#include <cstdint>
#include <optional>
#include <string>

#include "vardex/app/ReportPrinter.h"
#include "vardex/app/ResultCode.h"
#include "vardex/link/ManikinInfo.h"

namespace vardex {

class ResultReport {
public:
    ResultReport();

    void addCommand(const std::string& argument);
    void addManikinsArray();

    // Appends a manikin's object with its identity and an empty "CAN_Module_Info";
    // returns its index. nullopt for the expected version writes "N/A".
    std::size_t addManikin(const ManikinInfo& manikin, const std::optional<std::string>& expectedVersion);
    void addCanModuleInfo(std::size_t index, const std::string& line);
    // Closes the listing of a manikin: update flag, empty operations, current result.
    void finishManikinListing(std::size_t index, bool canUpdateNeeded, std::int32_t result);
    void addCanModuleOperation(std::size_t index, const std::string& line);
    void setManikinResult(std::size_t index, std::int32_t result);

    void setClosingCounts(int manikinsInDfu, std::uint32_t occupiedPorts, std::int32_t applicationResult);

    const ReportJson& document() const { return document_; }
    std::string text() const { return printReport(document_); }

private:
    ReportJson& manikin(std::size_t index);

    ReportJson document_;
};

ReportJson resultObject(std::int32_t code);

}  // namespace vardex
