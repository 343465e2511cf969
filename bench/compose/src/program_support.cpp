#include "bench/compose/program_support.hpp"

#include <fstream>
#include <sstream>

namespace bench {

Result<nlohmann::json> readScenarioFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::json scenario = nlohmann::json::parse(text.str(), nullptr, false);
    if (scenario.is_discarded()) return fail(file.string() + " is not valid JSON");
    return scenario;
}

sigset_t blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

void waitForStopSignal(const sigset_t& signals) {
    int received = 0;
    sigwait(&signals, &received);
}

}  // namespace bench
