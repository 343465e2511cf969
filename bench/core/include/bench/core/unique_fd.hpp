#pragma once

#include "platform/UniqueFd.h"

namespace bench {

// The suite's descriptor owner: closing a descriptor is no protocol the bench checks.
using platform::UniqueFd;

}  // namespace bench
