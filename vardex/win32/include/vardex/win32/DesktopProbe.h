#pragma once
// Whether this process can show windows to a person: the common controls start, the
// window station is an interactive one, and a window can be made (under wine without a
// display none can).
namespace vardex::win32 {

bool windowsCanBeShown();

}  // namespace vardex::win32
