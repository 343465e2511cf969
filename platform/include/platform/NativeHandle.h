// The system's own handle of an open object: a descriptor on POSIX systems, a kernel object
// handle on Windows. Both close themselves and offer get(), valid(), reset() and release().
#pragma once

#ifdef _WIN32
#include "platform/UniqueHandle.h"
namespace platform {
using NativeHandle = UniqueHandle;
}
#else
#include "platform/UniqueFd.h"
namespace platform {
using NativeHandle = UniqueFd;
}
#endif
