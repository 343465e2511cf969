// A one-way pipe whose ends are not inherited by started programs unless handed on.
#pragma once

#include "platform/Expected.h"
#include "platform/UniqueFd.h"

namespace platform {

struct Pipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;

    static Expected<Pipe> open();
};

}  // namespace platform
