// The platform layer's value types under the names nodeflash has always used.
#pragma once

#include "platform/Expected.h"
#include "platform/UniqueFd.h"

namespace nodeflash {

using platform::Error;
using platform::Expected;
using platform::UniqueFd;

}  // namespace nodeflash
