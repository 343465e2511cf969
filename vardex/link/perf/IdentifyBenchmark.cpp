// How long identifying N simulated manikins takes: discovery plus identification, per round
// and per manikin. The simulated manikins answer at once, so nearly all of the time is ours.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "SimulatedManikins.h"
#include "vardex/link/VivaxManikins.h"

int main(int argc, char** argv) {
    // atoi turns text that is not a number into 0, which max raises to 1, so there is at least one
    // manikin and one round.
    const int manikinCount = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    std::vector<nlohmann::json> entries;
    for (int k = 0; k < manikinCount; ++k) {
        // Cycles through three pairs of model and variant: 16/40, 17/38 and 18/43.
        entries.push_back({{"usb", {{"vendor", "1a3a"}, {"product", "0008"}}},
                           {"manikin",
                            {{"model", 16 + k % 3},
                             {"variant", k % 3 == 0   ? 40
                                         : k % 3 == 1 ? 38
                                                      : 43}}}});
    }
    vardex::testing::SimulatedManikins bench(entries);
    std::vector<double> milliseconds;
    for (int round = 0; round < rounds; ++round) {
        std::ostringstream trace;
        // A new object per round starts with empty lists, and its construction stays outside the
        // timed span. The trace goes to a string, so console output does not add to the time.
        vardex::VivaxManikins manikins(bench.roots(), trace);
        const auto start = std::chrono::steady_clock::now();
        manikins.discoverPorts();
        manikins.identifyManikins();
        const auto took = std::chrono::steady_clock::now() - start;
        // A round that missed a manikin did less work, so its time would not be comparable and the
        // run ends with an error.
        if (manikins.manikins().size() != static_cast<std::size_t>(manikinCount)) {
            std::fprintf(stderr, "round %d identified %zu of %d manikins\n", round, manikins.manikins().size(),
                         manikinCount);
            return 1;
        }
        milliseconds.push_back(std::chrono::duration<double, std::milli>(took).count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    // For an even number of rounds this is the upper of the two middle values: with 20 rounds,
    // index 10, the eleventh smallest.
    const double median = milliseconds[milliseconds.size() / 2];
    std::printf("identify %d manikins, %d rounds: min %.2f ms, median %.2f ms, max %.2f ms (%.2f ms per manikin)\n",
                manikinCount, rounds, milliseconds.front(), median, milliseconds.back(), median / manikinCount);
    return 0;
}
