/*
 * Keeps the state and texts of a list in which one manikin can be selected for an update.
 * rowStateChanged sets selectedIndex_, with -1 for no selection; writeSerialNumber and
 * selectedVariant read it later and check it against the list again. ManikinSelection::over ties a
 * selection to a collection, through which a serial number is stored.
 */
#include "vardex/app/ManikinSelectionModel.h"

#include <algorithm>

#include "vardex/link/Classification.h"

namespace vardex {

const char* const kRepairSerialQuestion =
    "Manikin does not have a valid serial number stored in memory\r\n(Probably due to manikin main board having been "
    "replaced at an earlier time).\r\n\r\nDo you want fix this by adding the serial number as printed on label (as "
    "S/N: <10 digits>)?";
const char* const kSerialNotWritten = "Failed to add serial number onto manikin!";

const std::array<const char*, 5>& ManikinSelectionModel::columnTitles() {
    static const std::array<const char*, 5> titles{"Manikin type", "Current version", "S/N", "Compressions",
                                                   "Ventilations"};
    return titles;
}

const std::array<int, 5>& ManikinSelectionModel::columnWidths() {
    static const std::array<int, 5> widths{170, 90, 90, 80, 80};
    return widths;
}

// Widens each column whose text needs more than its default and takes the difference from columns
// with room, so the total stays 510 while there is room. With text widths 100, 100, 60, 60, 60 and
// margins of 10, the second column needs 110 and grows by 20; the first needs only 110 of its 170
// and gives the 20, which leaves 150, 110, 90, 80, 80.
std::array<int, 5> ManikinSelectionModel::columnWidthsFor(const std::array<int, 5>& textWidths, int margins) {
    std::array<int, 5> widths = columnWidths();
    std::array<int, 5> needed{};
    int missing = 0;
    for (std::size_t column = 0; column < widths.size(); ++column) {
        needed[column] = textWidths[column] + margins;
        if (needed[column] > widths[column]) {
            missing += needed[column] - widths[column];
            widths[column] = needed[column];
        }
    }
    while (missing > 0) {
        std::size_t roomiest = 0;
        for (std::size_t column = 1; column < widths.size(); ++column) {
            // On a tie the leftmost column gives first, as only a larger spare replaces it.
            if (widths[column] - needed[column] > widths[roomiest] - needed[roomiest]) roomiest = column;
        }
        const int spare = std::min(missing, widths[roomiest] - needed[roomiest]);
        // No column has room left: the table stays wider than its default total. Without this exit
        // the loop would not end.
        if (spare <= 0) break;
        widths[roomiest] -= spare;
        missing -= spare;
    }
    return widths;
}

// Splits at the first colon, which stays with the first part; the padding blanks after it are
// dropped. "Update to:   1.2" gives "Update to:" and "1.2". A line without a colon is all first
// part, and one with only blanks after it has an empty version.
ManikinSelectionModel::VersionLineParts ManikinSelectionModel::partsOf(const std::string& versionLine) {
    const std::size_t colon = versionLine.find(':');
    if (colon == std::string::npos) return {versionLine, {}};
    const std::size_t version = versionLine.find_first_not_of(' ', colon + 1);
    return {versionLine.substr(0, colon + 1),
            version == std::string::npos ? std::string() : versionLine.substr(version)};
}

std::vector<ManikinSelectionModel::Row> ManikinSelectionModel::rows() const {
    std::vector<Row> rows;
    for (const ManikinInfo& manikin : selection_.manikins) {
        // The order of the values must match columnTitles.
        rows.push_back({manikin.modelName + manikin.modelSuffix, manikin.firmwareVersion, manikin.serialNumber,
                        std::to_string(manikin.compressionCount), std::to_string(manikin.ventilationCount)});
    }
    return rows;
}

std::array<std::string, 3> ManikinSelectionModel::versionLines() const {
    return {"Update Vivax Adult (legacy) to:             " + selection_.adultLegacyVersion,
            "Update Vivax Adult/Junior/Baby to:      " + selection_.currentGenVersion,
            "Update Vivax Baby (legacy) to:             " + selection_.babyLegacyVersion};
}

bool ManikinSelectionModel::rowStateChanged(int row, bool selected) {
    const std::vector<ManikinInfo>& list = selection_.manikins;
    // A negative row is ruled out before the cast, which would turn it into a huge index.
    if (!selected || row < 0 || static_cast<std::size_t>(row) >= list.size()) {
        selectedIndex_ = -1;
        updateEnabled_ = false;
        return false;
    }
    selectedIndex_ = row;
    updateEnabled_ = true;
    const ManikinInfo& manikin = list[static_cast<std::size_t>(row)];
    // True only for a current-generation manikin whose serial number is ten zeros; with any other
    // result here the row is still selected and the update enabled.
    return manikin.serialNumber == "0000000000" && manikin.modelName == kCurrentGenerationModel;
}

bool ManikinSelectionModel::writeSerialNumber(const std::string& serialNumber) {
    // An unset storeSerialNumber counts as a failed write and is not called.
    if (selectedIndex_ < 0 || static_cast<std::size_t>(selectedIndex_) >= selection_.manikins.size() ||
        serialNumber.empty() || !selection_.storeSerialNumber) {
        return false;
    }
    return selection_.storeSerialNumber(static_cast<std::size_t>(selectedIndex_), serialNumber);
}

std::int32_t ManikinSelectionModel::selectedVariant() const {
    const std::vector<ManikinInfo>& list = selection_.manikins;
    if (selectedIndex_ < 0 || static_cast<std::size_t>(selectedIndex_) >= list.size()) {
        return ManikinInfo::kUnidentifiedVariant;
    }
    return list[static_cast<std::size_t>(selectedIndex_)].variantId;
}

// The stored function keeps a reference to the collection, so the collection must outlive the
// selection and its copies.
ManikinSelection ManikinSelection::over(ManikinCollection& collection, std::string adultLegacyVersion,
                                        std::string babyLegacyVersion, std::string currentGenVersion) {
    return ManikinSelection{collection.manikins(), std::move(adultLegacyVersion), std::move(babyLegacyVersion),
                            std::move(currentGenVersion),
                            [&collection](std::size_t index, const std::string& serialNumber) {
                                std::vector<ManikinInfo>& list = collection.manikins();
                                if (index >= list.size() || !collection.writeSerialNumber(list[index], serialNumber))
                                    return false;
                                // Changed only after the write succeeded, so the list never shows
                                // a number that the manikin did not take.
                                list[index].serialNumber = serialNumber;
                                return true;
                            }};
}

}  // namespace vardex
