#pragma once
// The window's target list: one row per mapping entry, each with a selected flag that
// survives the list being rebuilt.
#include <string>
#include <vector>

#include "dfu/mapping.h"

namespace vardex {

struct TargetRow {
    std::string targetId;  // "%02i"
    std::string name;
    std::string sectorCount;  // "%i sectors..."
    std::string sectorText;   // the hidden fourth column
    bool selected = false;
};

class TargetList {
public:
    // Remembers the selected flags by row index, then empties the list.
    void saveSelectionAndClear();
    // One row per entry; restores the saved flags and selects row 0 when none is.
    void fill(const std::vector<dfu::MappingEntry>& mapping);

    const std::vector<TargetRow>& rows() const { return rows_; }
    void setSelected(size_t row, bool selected);
    // -1 when no row is selected.
    int firstSelected() const;
    int nextSelectedAfter(int row) const;

private:
    std::vector<TargetRow> rows_;
    std::vector<bool> savedSelection_;
};

}  // namespace vardex
