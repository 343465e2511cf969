#pragma once

#include <filesystem>

#include "bench/core/result.hpp"
#include "bench/core/unique_fd.hpp"

namespace bench {

// A pty master (non-blocking) and one raw-mode slave descriptor that the bench keeps open,
// so that the master never sees a hang-up between two clients.
class PseudoTerminal {
public:
    static Result<PseudoTerminal> open();

    int master() const { return master_.get(); }
    int slave() const { return slave_.get(); }
    const std::filesystem::path& slavePath() const { return slavePath_; }

private:
    PseudoTerminal(UniqueFd master, UniqueFd slave, std::filesystem::path slavePath);

    UniqueFd master_;
    UniqueFd slave_;
    std::filesystem::path slavePath_;
};

}  // namespace bench
