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

#include "Supervision.h"

namespace platform {
namespace {

using Clock = ChildProcess::Clock;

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

// The readers' side of the hand-over and the process's end, as the supervision asks.
class Watch {
public:
    Watch(UniqueFd output, UniqueFd errors, Supervision& supervision) : supervision_(supervision) {
        readers_.emplace_back(readPipe, mailbox_, std::move(output), Stream::Output);
        readers_.emplace_back(readPipe, mailbox_, std::move(errors), Stream::Errors);
    }
    ~Watch() {
        for (std::thread& reader : readers_) {
            // A reader blocked on a pipe that something else still holds is cancelled; the
            // mailbox it shares stays valid until it gives up.
            ::CancelSynchronousIo(pthread_gethandle(reader.native_handle()));
            reader.detach();
        }
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    void waitForEvents(Clock::time_point until) {
        std::deque<Chunk> taken;
        {
            std::unique_lock lock(mailbox_->mutex);
            mailbox_->arrived.wait_until(lock, until, [this] {
                return !mailbox_->chunks.empty() || (supervision_.draining() && mailbox_->openStreams == 0);
            });
            taken.swap(mailbox_->chunks);
        }
        for (const Chunk& chunk : taken) {
            if (chunk.stream == Stream::Errors) {
                supervision_.takeErrors(chunk.bytes);
            } else if (!outputClosed_) {
                // Past the cap the rest is read and dropped, as the program is stopped.
                outputClosed_ = !supervision_.takeOutput(chunk.bytes);
            }
        }
    }

    bool outputsOpen() {
        std::lock_guard lock(mailbox_->mutex);
        return mailbox_->openStreams > 0 || !mailbox_->chunks.empty();
    }

private:
    Supervision& supervision_;
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    std::vector<std::thread> readers_;
    bool outputClosed_ = false;
};

}  // namespace

RunEnd superviseChild(ChildProcess& child, UniqueFd output, UniqueFd errors, const SupervisionLimits& limits,
                      const OutputSink& onOutput) {
    Supervision supervision(child, limits, onOutput);
    Watch watch(std::move(output), std::move(errors), supervision);
    for (;;) {
        const Clock::time_point now = Clock::now();
        supervision.checkLimits(now);
        child.poll();
        if (supervision.finished(now, watch.outputsOpen())) break;
        // The process's end and a relayed request are looked for at every step.
        watch.waitForEvents(supervision.nextDeadline(now, true));
    }
    return supervision.result();
}

}  // namespace platform
