// busmate_lock_holder SEMAPHORE LOCKFILE [SEMAPHORE LOCKFILE ...]: another program that
// takes cross-process locks the way the library does, for tests of what happens to a lock
// when its holder lives on, is told to stop, or is killed.
// Prints "held" once it holds them all, gives them back when its standard input closes,
// and gives them back on SIGINT, SIGTERM and SIGHUP as the tool does.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "CrossProcessLock.h"
#include "busmate/Busmate.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: busmate_lock_holder SEMAPHORE LOCKFILE [SEMAPHORE LOCKFILE ...]\n");
        return 2;
    }
    NV_CAN::releaseLocksOnTermination();
    std::vector<std::unique_ptr<NV_CAN::CrossProcessLock>> locks;
    for (int i = 1; i + 1 < argc; i += 2) {
        locks.push_back(
            std::make_unique<NV_CAN::CrossProcessLock>(NV_CAN::LockNames{argv[i], argv[i + 1], "held lock"}));
        locks.back()->acquire();
    }
    std::printf("held\n");
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {}
    return 0;
}
