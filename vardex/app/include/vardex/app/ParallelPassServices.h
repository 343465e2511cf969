#pragma once
// What a parallel pass (--silent --parallel) runs on besides the sequential pass's
// services: how it upgrades main boards side by side and where it shows the manikins.
#include <iosfwd>
#include <optional>

#include "platform/Terminal.h"
#include "vardex/app/WindowlessUpgrade.h"

namespace vardex {

struct ParallelPassServices {
    // Empty: main boards cannot be upgraded side by side, and the pass runs one manikin
    // after another.
    UpgradeAlongside upgradeAlongside{};
    // The manikins' lines and the closing table; nowhere when null.
    std::ostream* out = nullptr;
    // Standard error, whose lines come through the console while the pass runs.
    std::ostream* errors = nullptr;
    // `out`'s window when it is a terminal that redraws in place.
    std::optional<platform::TerminalSize> terminal{};
};

}  // namespace vardex
