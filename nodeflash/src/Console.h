// Where nodeflash's lines go: standard output for the run's report, standard error for
// the reason of a stop. Each write is flushed so that a reader of a redirected output sees
// the lines in the order they were written.
#pragma once

#include <string_view>

namespace nodeflash {

class Console {
public:
    virtual ~Console() = default;
    virtual void out(std::string_view text) = 0;
    virtual void err(std::string_view text) = 0;
};

class StandardConsole final : public Console {
public:
    void out(std::string_view text) override;
    void err(std::string_view text) override;
};

}  // namespace nodeflash
