/*
 * Builds the JSON report of a run piece by piece in document_. addManikin appends an entry and
 * returns its index, and the later calls use that index to fill in the same entry. For each
 * manikin the listing has to be finished before operations are added, because finishing it sets up
 * the list they go into. The closing counts and the overall result stand beside the manikins at
 * the top level.
 */
#include "vardex/app/ResultReport.h"

namespace vardex {

// The number and its text travel together, in the same form for a single manikin and for the whole
// run.
ReportJson resultObject(std::int32_t code) {
    ReportJson result = ReportJson::object();
    result["Value"] = code;
    result["Description"] = resultDescription(code);
    return result;
}

// Commands exists from the start, so a run without arguments still reports an empty array.
ResultReport::ResultReport() : document_(ReportJson::object()) { document_["Commands"] = ReportJson::array(); }

void ResultReport::addCommand(const std::string& argument) { document_["Commands"].push_back(argument); }

// Sets an empty list, so a run that finds no manikin still shows one. Called after addManikin it
// would drop the entries, and the indexes already handed out would be void.
void ResultReport::addManikinsArray() { document_["Manikins"] = ReportJson::array(); }

std::size_t ResultReport::addManikin(const ManikinInfo& manikin, const std::optional<std::string>& expectedVersion) {
    ReportJson entry = ReportJson::object();
    entry["Type"] = manikin.modelName;
    entry["Variant_ID"] = ReportJson::object();
    entry["Variant_ID"]["Value"] = manikin.variantId;
    entry["Variant_ID"]["Description"] = variantDescription(manikin.variantId);
    entry["SerialNumber"] = manikin.serialNumber;
    entry["Firmware_Version_Current"] = manikin.firmwareVersion;
    entry["Firmware_Version_Expected"] = expectedVersion.value_or("N/A");
    entry["Compression_Count"] = manikin.compressionCount;
    entry["Ventilation_Count"] = manikin.ventilationCount;
    entry["CAN_Module_Info"] = ReportJson::array();
    ReportJson& list = document_["Manikins"];
    list.push_back(std::move(entry));
    // The first manikin gets 0. Entries are only appended, so an index stays good while the report
    // grows.
    return list.size() - 1;
}

// An index past the end throws. The reference should not be kept across addManikin, since a
// growing array may move its entries.
ReportJson& ResultReport::manikin(std::size_t index) { return document_["Manikins"].at(index); }

void ResultReport::addCanModuleInfo(std::size_t index, const std::string& line) {
    manikin(index)["CAN_Module_Info"].push_back(line);
}

void ResultReport::finishManikinListing(std::size_t index, bool canUpdateNeeded, std::int32_t result) {
    ReportJson& entry = manikin(index);
    entry["CAN_Modules_Update_Needed"] = canUpdateNeeded;
    // Starts the list empty; a second call would drop the lines that addCanModuleOperation has
    // collected.
    entry["CAN_Module_Operations"] = ReportJson::array();
    entry["Manikin_Result"] = resultObject(result);
}

void ResultReport::addCanModuleOperation(std::size_t index, const std::string& line) {
    manikin(index)["CAN_Module_Operations"].push_back(line);
}

// Replaces the result that finishManikinListing set, so the last call counts.
void ResultReport::setManikinResult(std::size_t index, std::int32_t result) {
    manikin(index)["Manikin_Result"] = resultObject(result);
}

void ResultReport::setClosingCounts(int manikinsInDfu, std::uint32_t occupiedPorts, std::int32_t applicationResult) {
    document_["ManikinsInDfU"] = ReportJson::object();
    document_["ManikinsInDfU"]["Count"] = manikinsInDfu;
    document_["ManikinsOccupied"] = ReportJson::object();
    document_["ManikinsOccupied"]["Count"] = occupiedPorts;
    document_["Application_Result"] = resultObject(applicationResult);
}

}  // namespace vardex
