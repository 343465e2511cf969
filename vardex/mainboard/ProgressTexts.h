#pragma once
// Texts the upgrade window shows while it works: phase texts, the byte counter and
// the elapsed time.
#include <cstdint>
#include <string>

#include "dfu/operation_code.h"

namespace vardex {

// Empty for operations without a phase text.
std::string phaseText(dfu::OperationCode operation, int percent);
// "%i KB(%i Bytes) of %i KB(%i Bytes)", in unsigned 32-bit arithmetic.
std::string byteCounterText(uint32_t size, uint32_t percent);
std::string initialByteCounterText(uint32_t size);
// "%.2i:%.2i:%.2i"; hours wrap at a day.
std::string elapsedTimeText(int64_t seconds);
// Bar position for a phase: erase fills the first half, the download the second. With a
// read-back (the upload that verifies), the download and the read-back share the second.
int progressPosition(dfu::OperationCode operation, int percent, int current, bool verifying = false);

}  // namespace vardex
