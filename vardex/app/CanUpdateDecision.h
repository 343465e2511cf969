#pragma once
// Which lines of nodeflash's information output stand for a CAN-module write. nodeflash
// marks every part whose file version differs from the node's with "Expect=", but writes
// only a file that sorts after the node's version (or every file with -f): a node newer
// than the shipped file must not count as needing an update, or every run would write
// the main board again for it.
#include <string>

namespace vardex {

// "Node=N\tAppId=A\tVer=V\tExpect=E": true when E sorts after V byte by byte (nodeflash's
// rule, so "1.10" is not after "1.9"), or for any Expect= line with `force`. A line with
// Expect= but no Ver= field counts as needing a write; a line without Expect= never does.
bool canLineNeedsWrite(const std::string& line, bool force);

}  // namespace vardex
