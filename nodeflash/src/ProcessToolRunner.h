// The tool as a child process of the given program file.
#pragma once

#include <string>

#include "ToolRunner.h"

namespace nodeflash {

class ProcessToolRunner final : public ToolRunner {
public:
    explicit ProcessToolRunner(std::string program) : program_(std::move(program)) {}

    Expected<std::string> run(const ToolArguments& arguments) override;
    Expected<StreamEnd> stream(const ToolArguments& arguments, const LineSink& sink) override;

private:
    std::string program_;
};

}  // namespace nodeflash
