// Turns the library's callbacks for one command into the tool's result document.
// Fragments collect over several callbacks; the final callback wraps them into the
// output text. Download progress goes straight to the progress stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <sstream>
#include <string>

#include "busmate/Busmate.h"

class ResultDocument {
public:
    // The state before any callback: no answer yet.
    static constexpr uint32_t NoCallbackYet = 3;

    // Failures without a document of their own (a download that breaks off) are told on
    // `errors`.
    explicit ResultDocument(std::ostream& progress, std::ostream& errors = std::cerr);

    void onCallback(uint8_t node, NV_CAN::TaskID task, void* data, NV_CAN::TaskState state);

    std::string output() const { return output_.str(); }
    uint32_t lastState() const { return lastState_.load(); }

private:
    void onResult(uint8_t node, NV_CAN::TaskID task, const void* data);
    void onNoResult(uint8_t node, NV_CAN::TaskID task, const void* data);
    void onCompleted(uint8_t node, NV_CAN::TaskID task, const void* data);

    void separate(const char* separator);
    bool fragmentsEmpty() const;
    void printProgress(uint8_t percent);
    void writeWarning(uint8_t node, NV_CAN::TaskID task, const uint32_t* extendedId);
    void tellDownloadFailure(uint8_t node, NV_CAN::TaskID step);

    std::ostream& progress_;
    std::ostream& errors_;
    std::ostringstream output_;
    std::ostringstream fragments_;
    std::atomic<uint32_t> lastState_{NoCallbackYet};
};
