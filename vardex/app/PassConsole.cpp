#include "vardex/app/PassConsole.h"

#include <algorithm>
#include <ostream>
#include <system_error>

#include "vardex/app/HeadlessUpgradeView.h"

namespace vardex {
namespace {

constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);

// A serial number a manikin garbled must not move the cursor.
std::string printable(const std::string& text) {
    std::string shown;
    for (const char c : text) shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    return shown;
}

std::string padded(const std::string& text, std::size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

}  // namespace

PassConsole::PassConsole(std::ostream& out, std::ostream& errors, std::optional<platform::TerminalSize> terminal)
    : out_(out), errors_(errors), errorSink_(errors.rdbuf()), terminal_(terminal), errorLines_(*this) {
    errors_.rdbuf(&errorLines_);
    if (!terminal_) return;
    try {
        refresher_ = std::thread([this] { refreshLoop(); });
    } catch (const std::system_error&) {
        // No thread to redraw with: plain lines serve as well.
        terminal_.reset();
    }
}

PassConsole::~PassConsole() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    if (refresher_.joinable()) refresher_.join();
    const std::lock_guard lock(mutex_);
    errorLines_.flushPartial();
    eraseLocked();
    out_.flush();
    errors_.rdbuf(errorSink_);
}

ManikinConsole& PassConsole::add(const std::string& port, const std::string& serial) {
    const std::lock_guard lock(mutex_);
    std::string label = printable(port);
    if (!serial.empty()) {
        label += ' ';
        label += printable(serial);
    }
    return lines_.emplace_back(*this, std::move(label));
}

void PassConsole::show(Line& line, const std::string& state) {
    const std::lock_guard lock(mutex_);
    if (state.empty() || state == line.state_) return;
    line.state_ = printable(state);
    if (terminal_) {
        dirty_ = true;
        return;
    }
    // Plain lines: one per phase and tenth, as a log of the run wants them.
    const std::string key = phaseTenthKey(line.state_);
    if (key == line.printedKey_) return;
    line.printedKey_ = key;
    writeOutLocked(line.label_ + ": " + line.state_ + "\n");
}

void PassConsole::finish(ManikinConsole& manikin, const std::string& outcome) {
    const std::lock_guard lock(mutex_);
    auto found = std::find_if(lines_.begin(), lines_.end(), [&](const Line& line) { return &line == &manikin; });
    if (found == lines_.end() || !found->running_) return;
    found->running_ = false;
    writeOutLocked(found->label_ + ": " + outcome + "\n");
}

void PassConsole::errorLine(const std::string& line) {
    const std::lock_guard lock(mutex_);
    writeErrorLocked(line);
}

void PassConsole::closingTable(const std::vector<OutcomeRow>& rows) {
    const std::lock_guard lock(mutex_);
    OutcomeRow head{"Port", "Serial", "Outcome"};
    std::size_t portWidth = head.port.size();
    std::size_t serialWidth = head.serial.size();
    for (const OutcomeRow& row : rows) {
        portWidth = std::max(portWidth, printable(row.port).size());
        serialWidth = std::max(serialWidth, printable(row.serial).size());
    }
    std::string table;
    const auto addRow = [&](const OutcomeRow& row) {
        table += padded(printable(row.port), portWidth) + "  " + padded(printable(row.serial), serialWidth) + "  " +
                 row.outcome + "\n";
    };
    addRow(head);
    for (const OutcomeRow& row : rows) addRow(row);
    writeOutLocked(table);
}

void PassConsole::takeErrorText(const char* text, std::size_t count, std::string& pending) {
    const std::lock_guard lock(mutex_);
    pending.append(text, count);
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        writeErrorLocked(pending.substr(0, end));
        pending.erase(0, end + 1);
    }
}

void PassConsole::writeErrorLocked(const std::string& line) {
    // The error stream writes to the same screen: the running lines make room first.
    eraseLocked();
    out_.flush();
    const std::string whole = line + "\n";
    errorSink_->sputn(whole.data(), static_cast<std::streamsize>(whole.size()));
    errorSink_->pubsync();
    drawLocked();
}

void PassConsole::writeOutLocked(const std::string& text) {
    eraseLocked();
    out_ << text;
    drawLocked();
}

void PassConsole::eraseLocked() {
    if (drawn_ == 0) return;
    // Up to the first running line, then clear to the end of the screen.
    out_ << "\r\x1b[" << drawn_ << "A\x1b[J";
    drawn_ = 0;
}

void PassConsole::drawLocked() {
    dirty_ = false;
    if (!terminal_) {
        out_.flush();
        return;
    }
    std::vector<const Line*> running;
    for (const Line& line : lines_) {
        if (line.running_) running.push_back(&line);
    }
    // Lines that wrapped or scrolled off the window could not be found again to redraw.
    const std::size_t width = static_cast<std::size_t>(std::max(terminal_->columns - 1, 10));
    const std::size_t room = static_cast<std::size_t>(std::max(terminal_->rows - 2, 1));
    const std::size_t shown = running.size() > room ? room - 1 : running.size();
    for (std::size_t i = 0; i < shown; ++i) {
        std::string text = running[i]->label_ + "  " + running[i]->state_;
        if (text.size() > width) text.resize(width);
        out_ << text << "\n";
        ++drawn_;
    }
    if (shown < running.size()) {
        std::string more = std::string("... and ") + std::to_string(running.size() - shown) + " more manikins";
        if (more.size() > width) more.resize(width);
        out_ << more << "\n";
        ++drawn_;
    }
    out_.flush();
}

void PassConsole::refreshLoop() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        wake_.wait_for(lock, kRedrawPeriod);
        if (dirty_ && !ending_) {
            eraseLocked();
            drawLocked();
        }
    }
}

void PassConsole::ErrorLines::flushPartial() {
    if (pending_.empty()) return;
    console_.writeErrorLocked(pending_);
    pending_.clear();
}

PassConsole::ErrorLines::int_type PassConsole::ErrorLines::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char character = traits_type::to_char_type(c);
    console_.takeErrorText(&character, 1, pending_);
    return c;
}

std::streamsize PassConsole::ErrorLines::xsputn(const char* text, std::streamsize count) {
    if (count > 0) console_.takeErrorText(text, static_cast<std::size_t>(count), pending_);
    return count;
}

}  // namespace vardex
