// A pseudo-terminal whose slave side stands in for the proxy's serial port.
#pragma once

#include <string>
#include <vector>

#include <cstdint>

namespace busmate_test {

class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    // Bytes the host wrote, as far as they arrive within `milliseconds`.
    std::vector<uint8_t> readFromHost(size_t count, int milliseconds = 1000);
    void writeToHost(const std::vector<uint8_t>& bytes);
    // The device goes away: the host's side sees a hang-up.
    void vanish();

private:
    int master_ = -1;
    std::string slavePath_;
};

}  // namespace busmate_test
