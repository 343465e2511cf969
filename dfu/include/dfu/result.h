#pragma once
// A value or the code that explains why there is none: errors are values at every
// boundary of the library.
#include <optional>
#include <utility>

#include "dfu/result_code.h"

namespace dfu {

template <typename T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(ResultCode code) : code_(code) {}

    bool ok() const { return value_.has_value(); }
    ResultCode code() const { return code_; }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }

private:
    std::optional<T> value_;
    ResultCode code_ = ResultCode::success;
};

}  // namespace dfu
