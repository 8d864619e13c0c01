// The compiled form as text, one line per code node, for tests and for
// reading what the compiler decided (as `luac -l` shows Lua's).
//
// Functions are listed in the program's order, each as a header line and
// then its body, a node per line, indented two blanks per level under the
// node it belongs to (a, then b, then c). A line names the node's kind and
// every decision the compiler recorded on it: the operator, the slot, how
// deep it is computed on the spot, whether its operands are ready, whether
// its condition is public, the captures of a function literal and which
// function it builds. A constant shows only its kind (int, bool, unit, fn,
// loc), never its value: the secret is one of the program's constants, and
// the text must be the same for every secret.
#pragma once

#include <string>

#include "eval/code.h"

namespace varnel {

std::string dumpProgram(const Program& program);

// A value kind's name: unit, bool, int, loc, fn, choice.
const char* valueKindText(ValueKind kind);

// One node's line as the dump shows it, without indentation or newline
// ("arith + direct 1"); functions are named by their index.
std::string codeLine(const Code& code);

}  // namespace varnel
