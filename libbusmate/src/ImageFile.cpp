#include "ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <new>

namespace NV_CAN {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor()
    {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

bool readExactly(int descriptor, std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::read(descriptor, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;  // an error, or the file got shorter while we read it
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> readImageFile(const std::string& fileName)
{
    // Without blocking and only a regular file: a pipe nobody writes would hold the open for
    // ever, and a device has no size to read.
    const FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        return std::nullopt;
    }
    struct stat info {};
    const bool regular = ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
    const off_t size = regular ? ::lseek(file.get(), 0, SEEK_END) : -1;
    std::vector<uint8_t> bytes;
    bool complete = size >= 0 && static_cast<uint64_t>(size) <= std::numeric_limits<uint32_t>::max() &&
                    ::lseek(file.get(), 0, SEEK_SET) == 0;
    if (complete) {
        try {
            bytes.resize(static_cast<size_t>(size));
            complete = readExactly(file.get(), bytes);
        } catch (const std::bad_alloc&) {
            complete = false;
        }
    }
    if (!complete) {
        std::fprintf(stderr, "Failed to read file\n");
        return std::nullopt;
    }
    return bytes;
}

}  // namespace NV_CAN
