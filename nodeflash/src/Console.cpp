/*
 * Writes exactly the view's length, so the text needs no terminating zero, and flushes the stream
 * after each write.
 */
#include "Console.h"

#include <cstdio>

namespace nodeflash {
namespace {

void writeAll(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

void StandardConsole::out(std::string_view text) { writeAll(stdout, text); }

void StandardConsole::err(std::string_view text) { writeAll(stderr, text); }

}  // namespace nodeflash
