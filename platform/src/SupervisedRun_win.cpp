// The supervised run on Windows: anonymous pipes cannot be waited on together with a
// process, so a reader thread per pipe hands the bytes over and the supervising loop waits
// on the process and on that hand-over, never longer than its next deadline.
#include <io.h>
#include <pthread.h>
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "EndRequest_win.h"
#include "platform/Pipe.h"
#include "platform/SignalRelay.h"
#include "platform/SupervisedRun.h"

namespace platform {
namespace {

using Clock = ChildProcess::Clock;
using std::chrono::milliseconds;

constexpr milliseconds kReapLimit{10000};
constexpr milliseconds kPollStep{10};

enum class Stream { Output, Errors };

struct Chunk {
    Stream stream;
    std::string bytes;
};

// What the reader threads hand over; shared with them, so that a reader still blocked on a
// pipe that a grandchild keeps open may outlive the run safely.
struct Mailbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Chunk> chunks;
    int openStreams = 2;
};

// The program's outputs are text streams, read as text is read here: a CR before a line
// feed belongs to the line end. A CR at the end of a chunk waits for the next one.
class TextReading {
public:
    std::string take(std::string_view bytes) {
        std::string text;
        text.reserve(bytes.size() + 1);
        for (const char c : bytes) {
            if (heldCarriageReturn_ && c != '\n') text += '\r';
            heldCarriageReturn_ = c == '\r';
            if (!heldCarriageReturn_) text += c;
        }
        return text;
    }
    std::string finish() { return std::exchange(heldCarriageReturn_, false) ? "\r" : ""; }

private:
    bool heldCarriageReturn_ = false;
};

void readPipe(std::shared_ptr<Mailbox> mailbox, UniqueFd fd, Stream stream) {
    const HANDLE pipe = reinterpret_cast<HANDLE>(::_get_osfhandle(fd.get()));
    TextReading text;
    char chunk[8192];
    DWORD count = 0;
    const auto hand = [&](std::string bytes) {
        if (bytes.empty()) return;
        std::lock_guard lock(mailbox->mutex);
        mailbox->chunks.push_back({stream, std::move(bytes)});
        mailbox->arrived.notify_all();
    };
    while (::ReadFile(pipe, chunk, sizeof chunk, &count, nullptr) && count > 0) {
        hand(text.take(std::string_view(chunk, count)));
    }
    hand(text.finish());
    std::lock_guard lock(mailbox->mutex);
    --mailbox->openStreams;
    mailbox->arrived.notify_all();
}

class Supervisor {
public:
    Supervisor(ChildProcess& child, UniqueFd output, UniqueFd errors, const SupervisionLimits& limits,
               const OutputSink& onOutput)
        : child_(child), limits_(limits), onOutput_(onOutput), runDeadline_(Clock::now() + limits.runLimit) {
        end_.kind = RunEnd::Kind::Ended;
        readers_.emplace_back(readPipe, mailbox_, std::move(output), Stream::Output);
        readers_.emplace_back(readPipe, mailbox_, std::move(errors), Stream::Errors);
    }
    ~Supervisor() {
        for (std::thread& reader : readers_) {
            // A reader blocked on a pipe that something else still holds is cancelled; the
            // mailbox it shares stays valid until it gives up.
            ::CancelSynchronousIo(pthread_gethandle(reader.native_handle()));
            reader.detach();
        }
    }
    Supervisor(const Supervisor&) = delete;
    Supervisor& operator=(const Supervisor&) = delete;

    RunEnd run() {
        for (;;) {
            const Clock::time_point now = Clock::now();
            checkLimits(now);
            child_.poll();
            if (finished(now)) break;
            waitForEvents(nextDeadline(now));
        }
        end_.status = child_.status();
        return std::move(end_);
    }

private:
    void checkLimits(Clock::time_point now) {
        if (!stopping_ && !child_.ended()) {
            if (const int number = SignalRelay::pending(); number != 0) {
                beginStop(RunEnd::Kind::Interrupted, now, false);
                end_.signal = number;
            } else if (now >= runDeadline_) {
                beginStop(RunEnd::Kind::TimedOut, now, true);
            }
        }
        if (stopping_ && !end_.killed && !child_.ended() && now >= killAt_) {
            child_.kill();
            end_.killed = true;
            giveUpAt_ = now + kReapLimit;
        }
    }

    void beginStop(RunEnd::Kind why, Clock::time_point now, bool askToEnd) {
        stopping_ = true;
        end_.kind = why;
        killAt_ = now + limits_.stopGrace;
        if (askToEnd) child_.requestEnd();
    }

    bool finished(Clock::time_point now) {
        if (child_.ended()) {
            if (!draining_) {
                draining_ = true;
                drainUntil_ = now + limits_.stopGrace;
            }
            std::lock_guard lock(mailbox_->mutex);
            return (mailbox_->openStreams == 0 && mailbox_->chunks.empty()) || now >= drainUntil_;
        }
        return end_.killed && now >= giveUpAt_;
    }

    Clock::time_point nextDeadline(Clock::time_point now) const {
        Clock::time_point next = runDeadline_;
        if (draining_) {
            next = drainUntil_;
        } else if (end_.killed) {
            next = giveUpAt_;
        } else if (stopping_) {
            next = killAt_;
        }
        // The process's end and a relayed request are looked at this often.
        if (!child_.ended()) next = std::min(next, now + kPollStep);
        return std::max(next, now);
    }

    void waitForEvents(Clock::time_point until) {
        std::deque<Chunk> taken;
        {
            std::unique_lock lock(mailbox_->mutex);
            mailbox_->arrived.wait_until(
                lock, until, [this] { return !mailbox_->chunks.empty() || (draining_ && mailbox_->openStreams == 0); });
            taken.swap(mailbox_->chunks);
        }
        for (const Chunk& chunk : taken) {
            if (chunk.stream == Stream::Output) {
                takeOutput(chunk.bytes);
            } else {
                takeErrors(chunk.bytes);
            }
        }
    }

    void takeOutput(std::string_view bytes) {
        if (outputClosed_) return;
        const std::size_t room = limits_.outputCap - outputSize_;
        onOutput_(bytes.substr(0, room));
        outputSize_ += std::min(room, bytes.size());
        if (bytes.size() > room) {
            outputClosed_ = true;
            if (!stopping_ && !child_.ended()) {
                beginStop(RunEnd::Kind::TooMuchOutput, Clock::now(), true);
            } else if (!stopping_) {
                end_.kind = RunEnd::Kind::TooMuchOutput;
                stopping_ = true;
            }
        }
    }

    void takeErrors(std::string_view bytes) {
        const std::size_t room = limits_.errorCap - end_.errorOutput.size();
        end_.errorOutput.append(bytes.substr(0, room));
    }

    ChildProcess& child_;
    const SupervisionLimits& limits_;
    const OutputSink& onOutput_;
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    std::vector<std::thread> readers_;
    RunEnd end_;
    std::size_t outputSize_ = 0;
    bool outputClosed_ = false;
    bool stopping_ = false;
    bool draining_ = false;
    Clock::time_point runDeadline_;
    Clock::time_point killAt_{};
    Clock::time_point giveUpAt_{};
    Clock::time_point drainUntil_{};
};

RunEnd notStarted(std::string problem) {
    RunEnd end;
    end.kind = RunEnd::Kind::NotStarted;
    end.problem = std::move(problem);
    return end;
}

}  // namespace

RunEnd runSupervised(const std::string& program, const std::vector<std::string>& arguments,
                     const SupervisionLimits& limits, const OutputSink& onOutput) {
    if (const int number = SignalRelay::pending(); number != 0) {
        RunEnd end;
        end.kind = RunEnd::Kind::Interrupted;
        end.signal = number;
        return end;
    }
    auto output = Pipe::open();
    auto errors = Pipe::open();
    if (!output || !errors) {
        return notStarted("cannot start " + program + ": " + (output ? errors : output).error().message);
    }
    auto child = ChildProcess::start(ChildStart{.program = program,
                                                .arguments = arguments,
                                                .standardOutput = output->writeEnd.get(),
                                                .standardError = errors->writeEnd.get(),
                                                .ownProcessGroup = true});
    // Our copies of the write ends must go, or the end of the output is never seen.
    output->writeEnd.reset();
    errors->writeEnd.reset();
    if (!child) return notStarted(child.error().message);
    RunEnd end;
    {
        SignalRelay::Forwarding forwarding(child->pid());
        end = Supervisor(*child, std::move(output->readEnd), std::move(errors->readEnd), limits, onOutput).run();
    }
    child->reap();
    return end;
}

}  // namespace platform
