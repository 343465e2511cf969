// A one-way pipe whose ends are not inherited by started programs unless handed on.
#pragma once

#include "Expected.h"
#include "UniqueFd.h"

namespace nodeflash {

struct Pipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;

    static Expected<Pipe> open();
};

}  // namespace nodeflash
