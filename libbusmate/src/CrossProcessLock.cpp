#include "CrossProcessLock.h"

#include <cstring>
#include <thread>

#include "Clock.h"
#include "Diagnostics.h"

namespace NV_CAN {

namespace {

// Cuts to tenths and leaves out a zero tenth: 1250 ms gives "1.2 s" and 2000 ms gives "2 s".
std::string secondsText(std::chrono::milliseconds span) {
    const auto tenths = span.count() / 100;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        text.append(1, '.').append(std::to_string(tenths % 10));
    }
    return text + " s";
}

// Why the lock file cannot be used, as the message about it puts it.
std::string problemOf(const platform::LockFileError& error) {
    std::string problem = error.reason();
    if (error.kind == platform::LockFileError::Kind::NoAccess) {
        // Only its owner or root can open it up again; say whose it is.
        problem += "; it belongs to " + error.owner() + ", who made it unusable for the other operators";
    }
    return problem;
}

// How an installed package makes the lock file anew, where it does.
#ifdef _WIN32
constexpr const char* kPackageRenewal = "";
#else
constexpr const char* kPackageRenewal =
    "; an installed package makes it root's at boot: systemd-tmpfiles --create vardex.conf";
#endif

}  // namespace

CrossProcessLock::CrossProcessLock(LockNames names, LockTimings timings, Say say)
    : names_(std::move(names)), timings_(timings), say_(say ? std::move(say) : Say(tellUser)) {
    auto opened = platform::LockFile::open(names_.lockFile);
    if (auto* file = std::get_if<platform::LockFile>(&opened)) {
        file_.emplace(std::move(*file));
    } else {
        fileFailed(problemOf(std::get<platform::LockFileError>(opened)));
    }
}

CrossProcessLock::~CrossProcessLock() { release(); }

std::string CrossProcessLock::title() const { return names_.purpose + " (" + names_.semaphore + ")"; }

void CrossProcessLock::fileFailed(const std::string& reason) {
    fileUsable_ = false;
    say_("cannot use the lock file " + names_.lockFile + " (" + reason + "): the " + title() + " then waits at most " +
         secondsText(timings_.semaphoreBound) +
         " for its holder. Have an administrator remove that file (the next run creates it for every user" +
         kPackageRenewal + ").");
}

bool CrossProcessLock::acquire() {
    if (held_) {
        return true;
    }
    if (!takeLockFile()) {
        return false;
    }
    takeSemaphore();
    held_ = true;
    return true;
}

bool CrossProcessLock::takeLockFile() {
    const timespec start = monotonicNow();
    bool announced = false;
    while (fileUsable_) {
        switch (file_->tryLock()) {
            case platform::LockFile::Attempt::Taken:
                return true;
            case platform::LockFile::Attempt::Failed:
                fileFailed(std::strerror(file_->lastError()));
                return true;
            case platform::LockFile::Attempt::HeldElsewhere:
                break;
        }
        // A live holder keeps the file locked for as long as it works, which is one tool run
        // at most; one that holds it longer hangs.
        const auto waited = std::chrono::nanoseconds(toNanoseconds(timeDiff(start, monotonicNow())));
        if (waited >= timings_.holderBound) {
            say_("the " + title() + " is still held by another running program after " +
                 secondsText(timings_.holderBound) +
                 " (another nodeflash or cmd-busmate run on this manikin, or a program that knows the semaphore " +
                 names_.semaphore + "); let it finish or end it, then run again");
            return false;
        }
        if (!announced && waited >= timings_.announceAfter) {
            say_("waiting for the " + title() + ", held by another running program");
            announced = true;
        }
        std::this_thread::sleep_for(timings_.retry);
    }
    return true;
}

void CrossProcessLock::takeSemaphore() {
    // Opened only while the lock file is held, so that a clearing of the semaphores (which
    // needs the lock file free) never removes the one waited on.
    semaphore_ = std::make_unique<platform::NamedSemaphore>(names_.semaphore);
    if (!semaphore_->isOpen()) {
        // The semaphore is opened anew for each acquire, so without this flag the same problem
        // would be told every time.
        if (!semaphoreProblemTold_) {
            say_("cannot open the semaphore " + names_.semaphore + " (" + semaphore_->problem() + "); " +
                 (fileUsable_ ? "going on with the lock file " + names_.lockFile + " alone"
                              : std::string("going on without the ") + names_.purpose) +
                 ". Programs that know only the semaphore are not kept out.");
            semaphoreProblemTold_ = true;
        }
        // The lock still counts as held after this, resting on the file alone, or on nothing if
        // that failed too.
        return;
    }
    if (semaphore_->take(timings_.semaphoreBound)) {
        return;
    }
    semaphore_->adopt();
    // The message depends on the file: with the file locked, no other program that takes both
    // locks can be in its turn; without it, the state of the holder is unknown.
    if (fileUsable_) {
        say_("the " + title() +
             " was left taken by a program that ended without giving it back; going on as its holder");
    } else {
        say_("the " + title() + " is still taken after " + secondsText(timings_.semaphoreBound) +
             " and without its lock file it cannot be told whether its holder still runs; going on as its holder");
    }
}

void CrossProcessLock::release() {
    if (!held_) {
        return;
    }
    // The semaphore object goes first, so that it exists only while the file is still locked, as
    // takeSemaphore requires.
    semaphore_.reset();
    if (fileUsable_ && file_) {
        file_->unlock();
    }
    held_ = false;
}

}  // namespace NV_CAN
