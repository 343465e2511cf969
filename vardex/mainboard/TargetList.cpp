/*
 * Holds the rows of the selected device's targets and carries the user's selection over a rescan.
 * saveSelectionAndClear() must come before fill(), which restores the marks by row number.
 */
#include "vardex/mainboard/TargetList.h"

#include <algorithm>
#include <cstdio>

#include "SectorDescription.h"

namespace vardex {

void TargetList::saveSelectionAndClear() {
    // An empty list keeps the marks saved earlier, so clearing twice in a row loses nothing.
    if (!rows_.empty()) {
        savedSelection_.clear();
        for (const TargetRow& row : rows_) savedSelection_.push_back(row.selected);
    }
    rows_.clear();
}

void TargetList::fill(const std::vector<dfu::MappingEntry>& mapping) {
    rows_.clear();
    for (size_t i = 0; i < mapping.size(); ++i) {
        const dfu::MappingEntry& entry = mapping[i];
        char id[16];
        char count[32];
        std::snprintf(id, sizeof(id), "%02i", static_cast<int>(entry.alternate));
        std::snprintf(count, sizeof(count), "%i sectors...", static_cast<int>(entry.sectors.size()));
        const bool selected = i < savedSelection_.size() && savedSelection_[i];
        rows_.push_back({id, entry.name, count, describeSectors(entry), selected});
    }
    // A filled list has at least one selected row after this, so there is a target to start with.
    if (!rows_.empty() && firstSelected() < 0) rows_.front().selected = true;
}

void TargetList::setSelected(size_t row, bool selected) {
    if (row < rows_.size()) rows_[row].selected = selected;
}

int TargetList::firstSelected() const { return nextSelectedAfter(-1); }

int TargetList::nextSelectedAfter(int row) const {
    // A row of -1 starts the search at row 0, which is how firstSelected() uses it.
    for (size_t i = static_cast<size_t>(row + 1); i < rows_.size(); ++i) {
        if (rows_[i].selected) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace vardex
