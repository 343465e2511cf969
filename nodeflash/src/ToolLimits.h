// The bounds of one tool run. The longest legitimate run, a download into a node, takes
// well under a minute; a run past these limits is stopped rather than waited for.
#pragma once

#include "platform/SupervisedRun.h"

namespace nodeflash {

using ToolLimits = platform::SupervisionLimits;

}  // namespace nodeflash
