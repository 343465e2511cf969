// The lock file of a cross-process lock. Every operator on the PC must be able to use it,
// so it is created 0666 whatever the umask; it is never deleted.
#pragma once

#include <string>

namespace NV_CAN {

class LockFile {
public:
    // Opens (creating if missing) the file. When that is impossible, isOpen() is false and
    // problem() says why.
    explicit LockFile(const std::string& path);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    bool isOpen() const { return descriptor_ >= 0; }
    const std::string& problem() const { return problem_; }

    enum class Attempt { Taken, HeldElsewhere, Failed };
    // flock(LOCK_EX | LOCK_NB). Failed leaves the reason in problem().
    Attempt tryLock();
    void unlock();

private:
    void open(const std::string& path);

    int descriptor_ = -1;
    bool locked_ = false;
    std::string problem_;
};

}  // namespace NV_CAN
