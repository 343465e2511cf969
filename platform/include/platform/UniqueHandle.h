// A Windows kernel object handle that closes itself (the Windows counterpart of UniqueFd).
#pragma once

#include <utility>

namespace platform {

// CloseHandle, kept out of this header so that it needs no <windows.h>.
void closeSystemHandle(void* handle);

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(void* handle) : handle_(valid(handle) ? handle : nullptr) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    void* get() const { return handle_; }
    bool valid() const { return handle_ != nullptr; }
    void* release() { return std::exchange(handle_, nullptr); }
    void reset(void* handle = nullptr) {
        if (handle_ != nullptr) closeSystemHandle(handle_);
        handle_ = valid(handle) ? handle : nullptr;
    }

private:
    // INVALID_HANDLE_VALUE is (HANDLE)-1; some calls give it, others null.
    static bool valid(void* handle) { return handle != nullptr && handle != reinterpret_cast<void*>(-1); }
    void* handle_ = nullptr;
};

}  // namespace platform
