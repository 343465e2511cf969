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

    std::vector<Row> rows() const;
    // "Update Vivax Adult (legacy) to: ..." and its two siblings, in the window's order:
    // adult, current generation, baby.
    std::array<std::string, 3> versionLines() const;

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
