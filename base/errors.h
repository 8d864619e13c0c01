// The error kinds that end a phase, kept in the bottom layer so that every
// layer may raise them.
//
// Each is a plain C++ exception that ends its phase at once. Most parse
// failures travel as parse outcomes instead; the parser raises ParseError
// only for a failure no other reading of the text can repair (an unbound
// name) and turns it into its own parse report. TypeError is the checker's
// rejection of a program. The other kinds mean a state a checked program
// never reaches, an exhausted counter, or a failed read of the run's inputs;
// the code that runs the phases reports each of them, and any ParseError or
// TypeError escaping its phase, as an unhandled failure with a one-line
// description.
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
