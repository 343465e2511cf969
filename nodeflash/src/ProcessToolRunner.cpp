#include "ProcessToolRunner.h"

#include <unistd.h>

#include <cerrno>
#include <latch>
#include <system_error>
#include <thread>

#include "ChildProcess.h"
#include "LineReader.h"
#include "Pipe.h"

namespace nodeflash {
namespace {

// Keeps the bytes exactly, including a missing final line end.
std::string readEverything(int fd) {
    std::string output;
    char chunk[4096];
    for (;;) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count > 0) {
            output.append(chunk, static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            return output;
        }
    }
}

}  // namespace

Expected<std::string> ProcessToolRunner::run(const ToolArguments& arguments) {
    auto pipe = Pipe::open();
    if (!pipe) {
        return pipe.error();
    }
    auto child = ChildProcess::spawn(program_, arguments, pipe->writeEnd.get());
    pipe->writeEnd.reset();
    if (!child) {
        return child.error();
    }
    std::string output = readEverything(pipe->readEnd.get());
    auto status = child->wait();
    if (!status) {
        return status.error();
    }
    if (!status->success()) {
        return Error{program_ + " ended with " + status->describe()};
    }
    return output;
}

Expected<StreamEnd> ProcessToolRunner::stream(const ToolArguments& arguments, const LineSink& sink) {
    auto pipe = Pipe::open();
    if (!pipe) {
        return Error{"cannot read the tool's output: " + pipe.error().message};
    }
    std::latch readerAttached(1);
    std::thread reader;
    try {
        reader = std::thread([&readEnd = pipe->readEnd, &readerAttached, &sink] {
            LineReader lines(readEnd.get());
            readerAttached.count_down();
            while (auto line = lines.next()) {
                sink(*line);
            }
        });
    } catch (const std::system_error& failure) {
        return Error{std::string("cannot start the reader of the tool's output: ") + failure.what()};
    }
    // The tool starts only once the reader is in place, so none of its output is missed.
    readerAttached.wait();
    auto child = ChildProcess::spawn(program_, arguments, pipe->writeEnd.get());
    // Our copy of the write end must go, or the reader never sees the end of the output.
    pipe->writeEnd.reset();
    reader.join();
    StreamEnd end;
    if (!child) {
        end.startProblem = child.error().message;
        return end;
    }
    (void)child->wait();
    return end;
}

}  // namespace nodeflash
