// The download that busmate-throughput times, and how it prints its figures; the program
// that hosts the bench node is the system's own (busmate_throughput.cpp beside the bench on
// Linux, busmate_throughput_win.cpp against the bench's COM port under wine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace throughput {

constexpr std::size_t IMAGE_BYTES = 64 * 1024;
constexpr unsigned WINDOW = 240;
constexpr uint8_t NODE = 5;
constexpr uint8_t MODULE = 2;
constexpr double FLOOR_BYTES_PER_SECOND = 6.0 * 1000;  // 6 bytes per frame, one frame per ms

std::vector<uint8_t> imageBytes();

struct Outcome {
    bool completed = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// Downloads the image file into the node behind `port` (a device path) and times it.
Outcome download(const std::string& port, const std::string& imageFile);

// Times `slots` frame slots of 1 ms, each begun when the one before woke, as the proxy's
// writer does (FineSleeps held as a task holds it), without a line: the pacing alone.
void printSlots(int slots);

// `imageState`: what is known of the image on the node ("intact on the node", ...).
void printFigures(const Outcome& outcome, const std::string& imageState);

}  // namespace throughput
