#pragma once
// What a parallel pass shows while several manikins are upgraded at once: one line per
// running manikin (its port and serial, its phase and percentage), redrawn in place on a
// terminal and written as plain lines to a file or a pipe, then a table of every
// manikin's outcome. While it stands, every line written to the error stream it was given
// comes through it whole, from whichever thread, so no line is cut by another or drawn
// over the manikins' lines.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "platform/Terminal.h"

namespace vardex {

// One manikin's line, for its upgrade on whatever thread runs it.
class ManikinConsole {
public:
    virtual ~ManikinConsole() = default;
    // What the manikin is doing now ("Upgrading - Erase Phase (37%)...").
    virtual void show(const std::string& state) = 0;
    // A line for standard error about this manikin; it names the manikin itself.
    virtual void errorLine(const std::string& line) = 0;
    // "/dev/ttyACM0 A000000001": how its lines name the manikin.
    virtual const std::string& label() const = 0;
};

struct OutcomeRow {
    std::string port;
    std::string serial;
    std::string outcome;
};

class PassConsole {
public:
    // `terminal`: `out`'s window when it redraws in place (and `errors` then writes to the
    // same screen); nothing for plain lines.
    PassConsole(std::ostream& out, std::ostream& errors, std::optional<platform::TerminalSize> terminal);
    PassConsole(const PassConsole&) = delete;
    PassConsole& operator=(const PassConsole&) = delete;
    // Clears the running lines and gives the error stream its own buffer back.
    ~PassConsole();

    // A manikin whose upgrade starts now; its line stands until `finish`.
    ManikinConsole& add(const std::string& port, const std::string& serial);
    // Its upgrade has ended: the line leaves the running ones, and the outcome is written.
    void finish(ManikinConsole& manikin, const std::string& outcome);
    void errorLine(const std::string& line);
    // Every manikin of the pass, in list order.
    void closingTable(const std::vector<OutcomeRow>& rows);

private:
    class Line final : public ManikinConsole {
    public:
        Line(PassConsole& console, std::string label) : console_(console), label_(std::move(label)) {}
        void show(const std::string& state) override { console_.show(*this, state); }
        void errorLine(const std::string& line) override { console_.errorLine(line); }
        const std::string& label() const override { return label_; }

    private:
        friend class PassConsole;
        PassConsole& console_;
        std::string label_;
        std::string state_;
        std::string printedKey_;
        bool running_ = true;
    };
    // Hands each whole line written to the error stream on to the console.
    class ErrorLines final : public std::streambuf {
    public:
        explicit ErrorLines(PassConsole& console) : console_(console) {}
        void flushPartial();

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;

    private:
        PassConsole& console_;
        std::string pending_;
    };

    void show(Line& line, const std::string& state);
    void takeErrorText(const char* text, std::size_t count, std::string& pending);
    // With the mutex held.
    void writeErrorLocked(const std::string& line);
    void writeOutLocked(const std::string& text);
    void eraseLocked();
    void drawLocked();
    void refreshLoop();

    std::ostream& out_;
    std::ostream& errors_;
    std::streambuf* errorSink_;
    std::optional<platform::TerminalSize> terminal_;
    ErrorLines errorLines_;
    std::mutex mutex_;
    std::deque<Line> lines_;
    std::size_t drawn_ = 0;
    bool dirty_ = false;
    bool ending_ = false;
    std::condition_variable wake_;
    std::thread refresher_;
};

}  // namespace vardex
