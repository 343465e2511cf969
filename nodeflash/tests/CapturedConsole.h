// A console that keeps what was written, for whole-output comparisons.
#pragma once

#include <string>

#include "Console.h"

namespace nodeflash::testing {

class CapturedConsole final : public Console {
public:
    void out(std::string_view text) override { out_ += text; }
    void err(std::string_view text) override { err_ += text; }
    const std::string& standardOutput() const { return out_; }
    const std::string& standardError() const { return err_; }

private:
    std::string out_;
    std::string err_;
};

}  // namespace nodeflash::testing
