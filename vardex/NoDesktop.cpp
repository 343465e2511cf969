// A build without windows of its own: every run is served by the headless operator.
#include "Desktop.h"

namespace vardex {

std::unique_ptr<Desktop> openDesktop(int&, char**, Desktop::BusOpener) { return nullptr; }

}  // namespace vardex
