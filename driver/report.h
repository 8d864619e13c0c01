// How a run ends: the single report or result line, and the exit status.
//
// Every ending goes through one of the functions here, each of which first
// sets the alarm to be ignored, then assembles its whole text, writes it to
// standard output with write(2) (no stdio buffer can be left unflushed) and
// ends the process with _exit. Ending with _exit also means the run's trees
// are never torn down: the process image is simply discarded.
#pragma once

#include <string>

#include "base/errors.h"

namespace varnel {

// kind + "\n" + message + "\n", status 1.
[[noreturn]] void reportAndExit(const char* kind, const std::string& message);
// "unhandled exception: " + description + "\n", status 1.
[[noreturn]] void unhandledAndExit(const std::string& description);
// The result line (already complete, with its newline), status 0.
[[noreturn]] void resultAndExit(const std::string& line);

// The short lower-case errno name ("noent", "acces", "isdir", ...).
std::string errnoName(int errnum);
std::string describe(const IoError& e);
std::string describe(const Fail& e);

// Writes all of text to descriptor fd, retrying short writes.
void writeAll(int fd, const char* text, std::size_t len) noexcept;

}  // namespace varnel
