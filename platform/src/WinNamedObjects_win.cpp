/*
 * Creates or opens named mutexes, events and semaphores shared between users' processes, and
 * refuses an existing object whose access list differs from the suite's. openNamedObject passes a
 * security descriptor, built once per process, to create and then judges the last error: a new
 * object is accepted at once, while one that already existed has its list compared entry by entry.
 * A refusal comes back as an outcome with an error code, which namedObjectProblem turns into text
 * for the user.
 */
#include "WinNamedObjects.h"

#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <sddl.h>

#include <cstring>

#include "WinText.h"

namespace platform::win {
namespace {

// SYSTEM and the administrators have every right; interactive users (local and remote
// desktops) and the owner, whoever made it, may only wait, change the state and read the
// rights (READ_CONTROL, so that the next opener can check them). The owner-rights entry takes
// the owner's implicit right to rewrite the list away, so no operator can lock the others out
// of an object that happens to be theirs.
constexpr const wchar_t* kRights = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00120003;;;IU)(A;;0x00120003;;;S-1-3-4)";

constexpr DWORD kUse = SYNCHRONIZE | READ_CONTROL;

// Owns the descriptor that Windows parses from kRights. The system allocates it, so LocalFree
// releases it, and copying is off so that this happens once.
class SharedSecurity {
public:
    SharedSecurity() {
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kRights, SDDL_REVISION_1, &descriptor_, nullptr)) {
            descriptor_ = nullptr;
        }
    }
    ~SharedSecurity() {
        if (descriptor_ != nullptr) ::LocalFree(descriptor_);
    }
    SharedSecurity(const SharedSecurity&) = delete;
    SharedSecurity& operator=(const SharedSecurity&) = delete;

    bool valid() const { return descriptor_ != nullptr; }
    // The struct only borrows the descriptor and must not outlive this object. FALSE keeps child
    // processes from inheriting the handle.
    SECURITY_ATTRIBUTES attributes() const { return {sizeof(SECURITY_ATTRIBUTES), descriptor_, FALSE}; }
    // The list lies inside the descriptor, so the caller must not free it.
    const ACL* dacl() const {
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL acl = nullptr;
        if (!::GetSecurityDescriptorDacl(descriptor_, &present, &acl, &defaulted) || !present) return nullptr;
        return acl;
    }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

const SharedSecurity& sharedSecurity() {
    static const SharedSecurity security;
    return security;
}

// Equal means the same entries in the same order, byte for byte; order counts because Windows
// evaluates entries in sequence. A null list, which would let everyone in, never matches a real
// one.
bool sameEntries(const ACL* one, const ACL* other) {
    if (one == nullptr || other == nullptr) return one == other;
    if (one->AceCount != other->AceCount) return false;
    for (DWORD index = 0; index < one->AceCount; ++index) {
        void* first = nullptr;
        void* second = nullptr;
        if (!::GetAce(const_cast<ACL*>(one), index, &first) || !::GetAce(const_cast<ACL*>(other), index, &second)) {
            return false;
        }
        // Comparing the sizes first keeps memcmp inside both entries.
        const WORD size = static_cast<const ACE_HEADER*>(first)->AceSize;
        if (size != static_cast<const ACE_HEADER*>(second)->AceSize || std::memcmp(first, second, size) != 0) {
            return false;
        }
    }
    return true;
}

// An object that was there before us carries our rights, or it is someone else's trap.
bool carriesOurRights(HANDLE object) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                          &descriptor) != ERROR_SUCCESS) {
        // Rights that cannot be read count as foreign.
        return false;
    }
    // dacl points into descriptor, so the comparison has to come before the LocalFree.
    const bool same = sameEntries(dacl, sharedSecurity().dacl());
    ::LocalFree(descriptor);
    return same;
}

// Requests just the rights the list grants to interactive users; asking for full access would be
// refused to them on an existing object. A new mutex starts unowned, a new event starts unset and
// stays set until it is reset, and a new semaphore has its single count free.
HANDLE create(NamedObjectKind kind, const std::wstring& name, SECURITY_ATTRIBUTES* attributes) {
    switch (kind) {
        case NamedObjectKind::Mutex:
            return ::CreateMutexExW(attributes, name.c_str(), 0, kUse | MUTEX_MODIFY_STATE);
        case NamedObjectKind::Event:
            return ::CreateEventExW(attributes, name.c_str(), CREATE_EVENT_MANUAL_RESET, kUse | EVENT_MODIFY_STATE);
        case NamedObjectKind::Semaphore:
            return ::CreateSemaphoreExW(attributes, 1, 1, name.c_str(), 0, kUse | SEMAPHORE_MODIFY_STATE);
    }
    return nullptr;
}

}  // namespace

// The Global prefix puts the name in the namespace that all sessions share, so "run" becomes
// "Global\run" for each logged-in user.
std::wstring machineWideName(std::wstring_view name) { return L"Global\\" + std::wstring(name); }

NamedObject openNamedObject(NamedObjectKind kind, const std::wstring& name) {
    NamedObject result;
    if (!sharedSecurity().valid()) {
        result.error = ::GetLastError();
        return result;
    }
    SECURITY_ATTRIBUTES attributes = sharedSecurity().attributes();
    ::SetLastError(ERROR_SUCCESS);
    UniqueHandle handle(create(kind, name, &attributes));
    // Read at once, before another call can replace it. It matters on success too: a valid handle
    // with ERROR_ALREADY_EXISTS means the object was there before and our attributes were ignored.
    const DWORD error = ::GetLastError();
    if (!handle.valid()) {
        result.error = error;
        switch (error) {
            // Windows reports this when the name belongs to an object of another type.
            case ERROR_INVALID_HANDLE:
                result.outcome = NamedObject::Outcome::OtherKind;
                break;
            case ERROR_ACCESS_DENIED:
                result.outcome = NamedObject::Outcome::LockedOut;
                break;
            default:
                break;
        }
        return result;
    }
    if (error == ERROR_ALREADY_EXISTS && !carriesOurRights(handle.get())) {
        result.outcome = NamedObject::Outcome::ForeignDacl;
        // The create call succeeded, so the refusal needs an error code of its own.
        result.error = ERROR_ACCESS_DENIED;
        return result;
    }
    result.outcome = NamedObject::Outcome::Opened;
    result.handle = std::move(handle);
    return result;
}

std::string namedObjectProblem(const NamedObject& object, const std::wstring& name) {
    const std::string shown = narrow(name);
    switch (object.outcome) {
        case NamedObject::Outcome::Opened:
            return {};
        case NamedObject::Outcome::OtherKind:
            return "another kind of object has the name " + shown;
        case NamedObject::Outcome::LockedOut:
            return "another user made " + shown +
                   " first, with rights that keep the other users out; sign that "
                   "user out or restart the computer";
        case NamedObject::Outcome::ForeignDacl:
            return "another program made " + shown +
                   " first, with rights other than the suite's; sign its user out "
                   "or restart the computer";
        case NamedObject::Outcome::Failed:
            break;
    }
    // Only this outcome depends on the stored code; the others have fixed advice.
    return "cannot open " + shown + ": " + systemMessage(object.error);
}

}  // namespace platform::win
