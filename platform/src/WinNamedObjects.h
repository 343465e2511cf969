// The suite's named kernel objects (the lock mutexes, the CAN semaphores, the end-request
// events) on Windows: machine-wide (`Global\`), so that a setup run as SYSTEM in session 0
// and an operator's run in session 1 meet on the same lock, and made with a security
// descriptor that lets SYSTEM, the administrators and every interactive user wait on them
// and change their state, and nobody change their rights. An object of that name that
// someone else made first with other rights is refused, not shared.
#pragma once

#include <string>
#include <string_view>

#include "platform/UniqueHandle.h"

namespace platform::win {

enum class NamedObjectKind { Mutex, Event, Semaphore };

struct NamedObject {
    enum class Outcome {
        Opened,       // ours, made now or by an earlier run
        OtherKind,    // another kind of object has the name
        LockedOut,    // made by someone else with rights that keep us out
        ForeignDacl,  // made by someone else with rights of their own (a trap for the next user)
        Failed,       // any other failure; see error
    };
    Outcome outcome = Outcome::Failed;
    UniqueHandle handle;      // valid when Opened
    unsigned long error = 0;  // the system's error code of the failure
};

// `Global\` and the name.
std::wstring machineWideName(std::wstring_view name);

// Opens the object `name` (a full name, see machineWideName) or makes it: a mutex not owned,
// a manual-reset event not set, or a semaphore of count 1 and most 1.
NamedObject openNamedObject(NamedObjectKind kind, const std::wstring& name);

// What stops the use of an object that did not open, in the system's words plus what to do.
std::string namedObjectProblem(const NamedObject& object, const std::wstring& name);

}  // namespace platform::win
