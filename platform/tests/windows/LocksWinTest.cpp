// The suite's named objects on Windows: machine-wide, with rights that let every operator and
// SYSTEM use them; a name someone else took first with other rights is refused and said;
// a lock goes back when its owner goes, on every path.
#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>
#include <thread>

#include "WinNamedObjects.h"
#include "platform/LockFile.h"
#include "platform/NamedSemaphore.h"
#include "platform/RunLock.h"
#include "platform/UniqueHandle.h"

namespace {

// A name of this test and this process, so that parallel runs never meet.
std::string lockPath(const std::string& what) {
    return "C:\\locks\\vardex-test-" + what + "-" + std::to_string(::GetCurrentProcessId()) + ".lock";
}

// Gives the object name that a lock path must lead to: the folder is dropped and the file name
// kept whole. "C:\locks\vardex-test-run-42.lock" becomes
// "Global\vardex-lock-vardex-test-run-42.lock". A path without a backslash is used whole, since
// npos + 1 is 0.
std::wstring mutexNameOf(const std::string& path) {
    const std::string file = path.substr(path.rfind('\\') + 1);
    // The Global prefix puts the object in the namespace that all sessions share. Widening
    // character by character is enough because the test names are ASCII.
    return L"Global\\vardex-lock-" + std::wstring(file.begin(), file.end());
}

// What another user would do: make the object first, with rights of their own.
platform::UniqueHandle plantMutex(const std::wstring& name, const wchar_t* rights) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(rights, SDDL_REVISION_1, &descriptor, nullptr));
    // The descriptor has to live until the mutex is made. The kernel object then keeps its own
    // copy, so it can be freed right after.
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    // FALSE leaves the mutex without an owner, so a refusal later comes from its rights and not
    // from somebody holding it.
    platform::UniqueHandle planted(::CreateMutexW(&attributes, FALSE, name.c_str()));
    ::LocalFree(descriptor);
    EXPECT_TRUE(planted.valid());
    return planted;
}

// Gives the access list as SDDL text, so that rights can be searched and compared as strings. The
// handle must have been opened with READ_CONTROL.
std::string rightsOf(HANDLE object) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr,
                          &descriptor) != ERROR_SUCCESS) {
        // The marker contains no access entry, so a search for an expected one fails and shows it.
        return "<unreadable>";
    }
    wchar_t* text = nullptr;
    ::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                           &text, nullptr);
    std::wstring wide = text != nullptr ? text : L"";
    ::LocalFree(text);
    ::LocalFree(descriptor);
    return std::string(wide.begin(), wide.end());
}

// Whether another thread (the owner of a mutex is a thread) can take the lock now.
platform::LockFile::Attempt attemptFromAnotherThread(const std::string& path) {
    // Stays Failed when the lock cannot even be opened. The LockFile made in the thread is gone
    // before this function returns, so a successful attempt does not keep the lock from the next
    // caller.
    platform::LockFile::Attempt attempt = platform::LockFile::Attempt::Failed;
    std::thread([&] {
        auto other = platform::LockFile::open(path);
        if (auto* file = std::get_if<platform::LockFile>(&other)) attempt = file->tryLock();
    }).join();
    return attempt;
}

}  // namespace

TEST(LocksWin, TheLocksAreMachineWideWithTheSuitesRights) {
    const std::string path = lockPath("rights");
    auto opened = platform::LockFile::open(path);
    ASSERT_TRUE(std::holds_alternative<platform::LockFile>(opened))
        << std::get<platform::LockFileError>(opened).reason();
    // Opening the mutex by its computed name, without LockFile, proves that the lock really is
    // this global object. READ_CONTROL is what rightsOf needs.
    platform::UniqueHandle global(::OpenMutexW(READ_CONTROL | SYNCHRONIZE, FALSE, mutexNameOf(path).c_str()));
    ASSERT_TRUE(global.valid()) << "the lock is not the machine-wide object";
    const std::string rights = rightsOf(global.get());
    // In SDDL, SY is the system account, BA the administrators, IU the interactive users and WD
    // everyone. The first two get full access, the interactive users a smaller set.
    for (const char* entry : {"(A;;GA;;;SY)", "(A;;GA;;;BA)", "(A;;0x120003;;;IU)"}) {
        EXPECT_NE(rights.find(entry), std::string::npos) << rights << " lacks " << entry;
    }
    EXPECT_EQ(rights.find(";;;WD)"), std::string::npos) << rights << ": nobody else";

    const platform::NamedSemaphore semaphore("/vardex-test-semaphore-" + std::to_string(::GetCurrentProcessId()));
    ASSERT_TRUE(semaphore.isOpen()) << semaphore.problem();
    // The leading slash of the portable name gives way to the Global prefix.
    const std::wstring semaphoreName = L"Global\\vardex-test-semaphore-" + std::to_wstring(::GetCurrentProcessId());
    platform::UniqueHandle shared(::OpenSemaphoreW(READ_CONTROL, FALSE, semaphoreName.c_str()));
    ASSERT_TRUE(shared.valid()) << "the semaphore is not the machine-wide object";
    // The whole text is compared, so the semaphore may carry neither more nor fewer rights than
    // the lock.
    EXPECT_EQ(rightsOf(shared.get()), rights);
}

TEST(LocksWin, ANameTakenFirstWithOtherRightsIsRefusedAndSaid) {
    struct Case {
        const char* what;
        const wchar_t* rights;  // nullptr: another kind of object
        platform::LockFileError::Kind kind;
        const char* said;
    };
    // "D:P" is an access list without entries, which lets nobody in. The second list lets
    // everybody in, so opening could succeed, yet the lock must still be refused because its
    // rights differ. The event takes the name with an object that is not a mutex.
    const Case cases[] = {
        {"nobody", L"D:P", platform::LockFileError::Kind::NoAccess, "with rights that keep the other users out"},
        {"everyone", L"D:P(A;;GA;;;WD)", platform::LockFileError::Kind::NoAccess, "with rights other than the suite's"},
        {"event", nullptr, platform::LockFileError::Kind::NotRegular, "another kind of object has the name"},
    };
    for (const Case& trap : cases) {
        const std::string path = lockPath(trap.what);
        // The handle has to stay open through the round: a named object goes with its last handle,
        // and the name would then be free for LockFile to create.
        platform::UniqueHandle planted =
            trap.rights != nullptr
                ? plantMutex(mutexNameOf(path), trap.rights)
                : platform::UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, mutexNameOf(path).c_str()));
        ASSERT_TRUE(planted.valid()) << trap.what;
        auto opened = platform::LockFile::open(path);
        ASSERT_TRUE(std::holds_alternative<platform::LockFileError>(opened)) << trap.what << ": shared silently";
        const auto& error = std::get<platform::LockFileError>(opened);
        EXPECT_EQ(error.kind, trap.kind) << trap.what;
        EXPECT_NE(error.reason().find(trap.said), std::string::npos) << trap.what << ": " << error.reason();
        EXPECT_NE(error.reason().find("vardex-test-"), std::string::npos) << "names the object: " << error.reason();
    }

    // The run lock says so instead of waiting for a holder that is no run.
    const std::string path = lockPath("run");
    // The same empty access list as in the first case, now met through RunLock, which has to
    // return a text naming the path and not a lock.
    const platform::UniqueHandle planted = plantMutex(mutexNameOf(path), L"D:P");
    auto taken = platform::RunLock::take(path, [](std::chrono::milliseconds) { return true; });
    ASSERT_TRUE(std::holds_alternative<std::string>(taken));
    EXPECT_NE(std::get<std::string>(taken).find("cannot open the run lock " + path), std::string::npos)
        << std::get<std::string>(taken);
}

TEST(LocksWin, ALockGoesBackWhenItsOwnerGoesOnEveryPath) {
    const std::string path = lockPath("raii");
    {
        auto opened = platform::LockFile::open(path);
        auto& file = std::get<platform::LockFile>(opened);
        ASSERT_EQ(file.tryLock(), platform::LockFile::Attempt::Taken);
        EXPECT_EQ(attemptFromAnotherThread(path), platform::LockFile::Attempt::HeldElsewhere);
        // The emptied source lives on beside the new owner until the block ends, so neither the
        // move nor the source may give the lock back early.
        platform::LockFile moved = std::move(file);
        EXPECT_EQ(attemptFromAnotherThread(path), platform::LockFile::Attempt::HeldElsewhere)
            << "the lock moves with its owner";
    }
    // This thread is still running, so the system has not freed the mutex for it. Only the end of
    // the LockFile can have released it.
    EXPECT_EQ(attemptFromAnotherThread(path), platform::LockFile::Attempt::Taken) << "left owned by a dropped lock";

    // A run lock that goes gives the run back.
    {
        // Works on the same path because the attempt just above dropped the lock again when its
        // thread ended.
        auto taken = platform::RunLock::take(path, {});
        ASSERT_TRUE(std::holds_alternative<platform::RunLock>(taken));
        EXPECT_EQ(attemptFromAnotherThread(path), platform::LockFile::Attempt::HeldElsewhere);
    }
    EXPECT_EQ(attemptFromAnotherThread(path), platform::LockFile::Attempt::Taken);
}
