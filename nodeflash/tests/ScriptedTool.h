// A tool runner that answers from a script of command lines, records every run and checks
// that the semaphore folder was cleared before each one.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace nodeflash::testing {

class ScriptedTool final : public ToolRunner {
public:
    explicit ScriptedTool(std::filesystem::path semaphoreFolder) : semaphoreFolder_(std::move(semaphoreFolder)) {}

    // `command` is the arguments joined by blanks, the port setting included.
    void answer(const std::string& command, const std::string& output, const std::string& errors = "") {
        answers_[command] = ToolOutput{output, errors};
    }
    void fail(const std::string& command) { failures_[command] = true; }
    void progress(const std::string& command, std::vector<std::string> lines) { streams_[command] = std::move(lines); }
    // The download prints `lines`, then nodeflash is asked to end.
    void interruptedProgress(const std::string& command, std::vector<std::string> lines) {
        streams_[command] = std::move(lines);
        interrupted_[command] = true;
    }

    const std::vector<std::string>& calls() const { return calls_; }
    // The run limit of each download, in order.
    const std::vector<std::chrono::milliseconds>& streamLimits() const { return streamLimits_; }
    // Runs that found something left in the semaphore folder by the run before.
    int uncleanStarts() const { return uncleanStarts_; }

    Expected<ToolOutput> run(const ToolArguments& arguments) override {
        const std::string command = record(arguments);
        if (failures_.count(command) != 0) {
            return Error{"tool ended with exit status 1"};
        }
        const auto found = answers_.find(command);
        if (found == answers_.end()) {
            return Error{"unscripted tool run: " + command};
        }
        return found->second;
    }

    Expected<StreamEnd> stream(const ToolArguments& arguments, const LineSink& sink,
                               std::chrono::milliseconds runLimit) override {
        const std::string command = record(arguments);
        streamLimits_.push_back(runLimit);
        const auto found = streams_.find(command);
        if (found == streams_.end()) {
            return StreamEnd{"unscripted tool run: " + command};
        }
        for (const std::string& line : found->second) {
            sink(line);
        }
        if (interrupted_.count(command) != 0) {
            return Error{"nodeflash was asked to end (SIGTERM) while the tool ran; run vardex again to finish"};
        }
        return StreamEnd{};
    }

private:
    std::string record(const ToolArguments& arguments) {
        std::string command;
        for (const std::string& argument : arguments) {
            command += (command.empty() ? "" : " ") + argument;
        }
        calls_.push_back(command);
        if (!std::filesystem::is_directory(semaphoreFolder_) || !std::filesystem::is_empty(semaphoreFolder_)) {
            ++uncleanStarts_;
        }
        // What a tool leaves behind; the next run must not find it.
        std::filesystem::create_directories(semaphoreFolder_);
        std::ofstream(semaphoreFolder_ / "sem.configcan") << "held";
        return command;
    }

    std::filesystem::path semaphoreFolder_;
    std::vector<std::chrono::milliseconds> streamLimits_;
    std::map<std::string, ToolOutput> answers_;
    std::map<std::string, bool> failures_;
    std::map<std::string, std::vector<std::string>> streams_;
    std::map<std::string, bool> interrupted_;
    std::vector<std::string> calls_;
    int uncleanStarts_ = 0;
};

}  // namespace nodeflash::testing
