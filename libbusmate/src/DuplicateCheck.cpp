/*
 * Sorting puts equal node ids side by side, so one pass over neighbours finds them; fewer than two
 * answers give an empty list.
 */
#include "DuplicateCheck.h"

#include <algorithm>

namespace NV_CAN {

std::vector<DuplicateRecord> findDuplicates(std::vector<DiscoveryAnswer> answers) {
    std::sort(answers.begin(), answers.end());
    std::vector<DuplicateRecord> duplicates;
    for (size_t i = 1; i < answers.size(); ++i) {
        if (answers[i - 1].first == answers[i].first) {
            duplicates.push_back({answers[i].first, answers[i - 1].second, answers[i].second});
        }
    }
    return duplicates;
}

}  // namespace NV_CAN
