#include <windows.h>

#include "platform/LibrarySearch.h"

namespace platform {

// Also takes the program's own folder and the current folder out of the search of every
// later LoadLibrary, the delay-load helper's among them.
bool loadLibrariesFromSystem32Only() { return ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE; }

}  // namespace platform
