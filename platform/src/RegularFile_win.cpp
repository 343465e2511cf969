/*
 * Reads disk files through C runtime descriptors and turns away folders, pipes, consoles and
 * devices. open looks at the path, opens it and passes the descriptor to adopt, which examines the
 * kind again on the open file and notes the size. readAll checks that size against the caller's
 * limit, rewinds and fills its buffer through readUpTo, which by itself goes on from the current
 * position.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <new>

#include "WinFiles.h"
#include "WinText.h"
#include "platform/RegularFile.h"

namespace platform {

std::variant<RegularFile, FileProblem> RegularFile::open(const std::string& path) {
    const std::wstring name = win::wide(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return FileProblem{FileProblem::Kind::CannotOpen, win::errnoOf(::GetLastError())};
    }
    // CreateFileW cannot open a folder without FILE_FLAG_BACKUP_SEMANTICS, so a folder would be
    // reported as CannotOpen if it were not caught here.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileProblem{FileProblem::Kind::NotRegular, 0};
    HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FileProblem{FileProblem::Kind::CannotOpen, win::errnoOf(::GetLastError())};
    const int fd = win::descriptorOf(file, _O_RDONLY);
    if (fd < 0) return FileProblem{FileProblem::Kind::CannotOpen, EMFILE};
    return adopt(fd);
}

std::variant<RegularFile, FileProblem> RegularFile::adopt(int descriptor) {
    UniqueFd fd(descriptor);
    const HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd.get()));
    if (file == INVALID_HANDLE_VALUE) return FileProblem{FileProblem::Kind::CannotExamine, EBADF};
    // Pipes, consoles and devices are no files of ours to read.
    if (::GetFileType(file) != FILE_TYPE_DISK) return FileProblem{FileProblem::Kind::NotRegular, 0};
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information)) {
        return FileProblem{FileProblem::Kind::CannotExamine, win::errnoOf(::GetLastError())};
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return FileProblem{FileProblem::Kind::NotRegular, 0};
    }
    // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301. The cast must come
    // before the shift, since shifting a 32-bit value by 32 is undefined.
    const std::uint64_t size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return RegularFile(std::move(fd), size);
}

std::size_t RegularFile::readUpTo(std::uint8_t* buffer, std::size_t count) {
    std::size_t total = 0;
    while (total < count) {
        // _read takes an unsigned count but returns an int, so the size of a piece must fit in
        // one; 3 GiB takes at least three reads of up to 1 GiB.
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(count - total, 1u << 30));
        const int got = ::_read(fd_.get(), buffer + total, chunk);
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
    }
    return total;
}

std::variant<std::vector<std::uint8_t>, FileProblem> RegularFile::readAll(std::uint64_t maxSize) {
    if (size_ > maxSize) return FileProblem{FileProblem::Kind::TooLarge, 0};
    if (::_lseeki64(fd_.get(), 0, SEEK_SET) != 0) return FileProblem{FileProblem::Kind::CannotRead, errno};
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size_));
    } catch (const std::bad_alloc&) {
        return FileProblem{FileProblem::Kind::TooLarge, ENOMEM};
    }
    // A short count means a read error or a file that got shorter since adopt; the two are not
    // told apart, so the error number is 0.
    if (readUpTo(bytes.data(), bytes.size()) != bytes.size()) return FileProblem{FileProblem::Kind::CannotRead, 0};
    return bytes;
}

}  // namespace platform
