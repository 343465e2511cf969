#pragma once
// The logic of the manikin selection window: its rows, the version lines, which row is
// selected, when "Update" is enabled, and the repair of a missing serial number.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "vardex/app/Operator.h"

namespace vardex {

class ManikinSelectionModel {
public:
    using Row = std::array<std::string, 5>;

    explicit ManikinSelectionModel(const ManikinSelection& selection) : selection_(selection) {}

    static const std::array<const char*, 5>& columnTitles();
    static const std::array<int, 5>& columnWidths();
    // The columns' widths in a window whose font gives the widest text of each column (its
    // title or a cell) `textWidths` pixels: as given above, but each at least as wide as its
    // text and the list's `margins` (both sides together) need, the room taken from the column
    // with the most to spare, so that the list keeps its width.
    static std::array<int, 5> columnWidthsFor(const std::array<int, 5>& textWidths, int margins);

    std::vector<Row> rows() const;
    // "Update Vivax Adult (legacy) to: ..." and its two siblings, in the window's order:
    // adult, current generation, baby.
    std::array<std::string, 3> versionLines() const;
    // A version line's two parts, the text before its version and the version: the blanks
    // between them line the versions up only in a font of one width for every character,
    // so the windows draw the versions at one place instead.
    struct VersionLineParts {
        std::string label;
        std::string version;
    };
    static VersionLineParts partsOf(const std::string& versionLine);

    // A row's state changed: selected, or no state at all. True when the operator is to
    // be asked whether to repair the manikin's serial number.
    bool rowStateChanged(int row, bool selected);
    // Writes a serial number into the selected manikin; on success its record and row
    // show it. False when the manikin did not confirm it.
    bool writeSerialNumber(const std::string& serialNumber);

    int selectedIndex() const { return selectedIndex_; }
    bool updateEnabled() const { return updateEnabled_; }
    std::int32_t selectedVariant() const;

private:
    const ManikinSelection& selection_;
    int selectedIndex_ = -1;
    bool updateEnabled_ = false;
};

// The repair question, asked for a current-generation manikin without a serial number.
extern const char* const kRepairSerialQuestion;
extern const char* const kSerialNotWritten;

}  // namespace vardex
