/*
 * Decides whether a device path belongs to a manikin by searching it for vendor and product texts
 * from a fixed table.
 */
#include "UsbIdTable.h"

#include <array>
#include <initializer_list>

namespace vardex {
namespace {

struct VendorEntry {
    std::string_view vendor;
    std::initializer_list<std::string_view> products;
};

// The search is case-sensitive and expects a lower-cased path, so new texts must be lower case
// too.
const std::array<VendorEntry, 2> kManikinUsbIds{{
    {"vid_1a3a", {"pid_0007", "pid_0008", "pid_0009"}},  // manikin application firmware
    {"vid_0483", {"pid_5740"}},                          // the chip vendor's default serial port
}};

}  // namespace

bool matchesManikinUsbIds(std::string_view path) {
    for (const VendorEntry& entry : kManikinUsbIds) {
        if (path.find(entry.vendor) == std::string_view::npos) {
            continue;
        }
        // Products count just under their own vendor: vid_1a3a with pid_5740 is no match.
        for (std::string_view product : entry.products) {
            if (path.find(product) != std::string_view::npos) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace vardex
