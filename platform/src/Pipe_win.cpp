#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "WinText.h"
#include "platform/Pipe.h"

namespace platform {

// Both ends are descriptors of the C runtime, binary, and not inheritable: a started
// program gets an end only when it is handed on.
Expected<Pipe> Pipe::open() {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
        return Error{"cannot create a pipe: " + win::systemMessage(::GetLastError())};
    }
    const int readFd = ::_open_osfhandle(reinterpret_cast<intptr_t>(readEnd), _O_RDONLY | _O_BINARY);
    const int writeFd = ::_open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_WRONLY | _O_BINARY);
    if (readFd < 0 || writeFd < 0) {
        if (readFd < 0)
            ::CloseHandle(readEnd);
        else
            ::_close(readFd);
        if (writeFd < 0)
            ::CloseHandle(writeEnd);
        else
            ::_close(writeFd);
        return Error{"cannot create a pipe: no descriptor is free"};
    }
    return Pipe{UniqueFd(readFd), UniqueFd(writeFd)};
}

}  // namespace platform
