#include "platform/LibrarySearch.h"

namespace platform {

bool loadLibrariesFromSystem32Only() { return true; }

}  // namespace platform
