/*
 * Passes timer ticks and operation ends to the window only when mayDeliver allows, and carries
 * error colours over to progress shown later.
 */
#include "vardex/mainboard/UpgradeWindowPacing.h"

namespace vardex {

void UpgradeWindowPacing::tick(UpgradeWindow& window) {
    if (!mayDeliver(window)) return;
    ++ticksDelivered_;
    window.timerTick();
}

void UpgradeWindowPacing::operationEnded(UpgradeWindow& window) {
    if (mayDeliver(window)) window.operationEnded();
}

TextProgressModel UpgradeWindowPacing::shown(const TextProgressModel& progress) {
    if (progress.colours() == ProgressColours::error()) errorColoursSet_ = true;
    TextProgressModel shown = progress;
    // Only the copy is recoloured; the caller's model keeps its own colours.
    if (errorColoursSet_) shown.setColours(ProgressColours::error());
    return shown;
}

}  // namespace vardex
