// The error kinds that end a phase.
//
// Parse failures travel as parse outcomes; every other failure is raised as
// one of these C++ exceptions and ends its phase at once. Only the driver
// catches, and it decides which kinds become which report: ParseError while
// parsing, TypeError while checking, everything else an unhandled failure
// whose one-line description comes from describeFailure().
#pragma once

#include <string>

namespace varnel {

struct ParseError {
  std::string message;
};

struct TypeError {
  std::string message;
};

// An internal state that a checked program never reaches; carries its text.
struct Fail {
  std::string message;
};

// A variable or location that is not where it must be.
struct NotFound {};

// An exhausted counter (variable numbers, locations).
struct Overflow {};

// A failed system call on one of the run's inputs: the operation ("openIn",
// "inputN", "closeIn"), the file or stream name, and errno.
struct IoError {
  std::string operation;
  std::string name;
  int errnum;
};

}  // namespace varnel
