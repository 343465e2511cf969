#pragma once
// A fresh private folder below the system's temporary folder, removed with everything in
// it when its owner goes: the one the DFU library's tests use, so the tree has one kind.
#include "dfu/testing/scratch_folder.h"

namespace vardex::testing {

using ScratchFolder = dfu::testing::ScratchFolder;

}  // namespace vardex::testing
