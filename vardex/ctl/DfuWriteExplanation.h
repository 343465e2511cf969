#pragma once
// Why a dfu-write run ended without a written and restarted device, as one sentence for
// the person who ran it.
#include <string>

#include "dfu/dfuse_file.h"
#include "vardex/mainboard/UpgradeWindow.h"

namespace vardex::ctl {

struct FinishedWrite {
    const UpgradeWindow& window;
    const std::string& filePath;
    const dfu::DfuseFile& file;
};

// Without the program's name and without a line end.
std::string explainUnfinishedWrite(const FinishedWrite& run);

// "<meaning> (0x12346004)".
std::string describeCode(dfu::ResultCode code);
// "0x12346004".
std::string codeNumber(dfu::ResultCode code);

}  // namespace vardex::ctl
