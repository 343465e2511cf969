#pragma once
// Where the program's libraries come from. A program that an administrator or a setup runs
// must load no library that another user could put beside it: on Windows every library that
// is no KnownDLL is delay-loaded, and this, the program's first act, restricts the search
// for them to System32. Nothing to do on Linux, where the loader never looks beside the
// program.
namespace platform {

// False when the system refused; the program then goes on with the search it had.
bool loadLibrariesFromSystem32Only();

}  // namespace platform
