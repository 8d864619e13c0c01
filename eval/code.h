// The compiled form of a checked program.
//
// A program is compiled once, before it runs; nothing is substituted or
// recompiled while it runs. Every variable is resolved to a slot of the
// activation of the function it occurs in: slot 0 holds the argument, slots
// 1..c the values the closure captured (its free variables, in the order of
// the function's capture list), and the slots after them the variables bound
// by `let` inside the body, reused by `let`s that are not nested in each
// other. The whole program is compiled as the body of a function without an
// argument. A function literal compiles to the slots it captures from the
// activation that creates it; one without free variables is a constant
// closure built at compile time.
//
// Code nodes are plain structs owned by their Program and immutable once the
// program is built; values refer to functions by plain pointer, so a
// Program must outlive every value of its run.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "eval/value.h"
#include "lang/term.h"

namespace varnel {

enum class CodeKind : unsigned char {
  Const,   // constant
  Local,   // slot
  Lambda,  // function: the code; captureSlots: where its captures come from
  App,     // a: function; b: argument
  Let,     // a: bound; b: body; slot: where the bound value goes
  If,      // a: condition; b: then side; c: else side
  Ref,     // a: init
  Deref,   // a: target
  Assign,  // a: target; b: new value
  Arith,   // op (ArithOperator); a: left; b: right
  Order,   // op (CompareOperator other than Eq); a: left; b: right
  Equal,   // a: left; b: right
};

struct Code {
  CodeKind kind = CodeKind::Const;
  unsigned char op = 0;
  std::uint32_t slot = 0;
  const Code* a = nullptr;
  const Code* b = nullptr;
  const Code* c = nullptr;
  const FunctionCode* function = nullptr;
  std::vector<std::uint32_t> captureSlots;
  ValuePtr constant;
};

struct FunctionCode {
  const Code* body = nullptr;
  std::uint32_t frameSize = 1;  // slots of one activation, the argument's included
  // The function's place in the program's list: the order in which the
  // alternatives of a joined closure are kept and run (eval/join.h).
  std::uint32_t index = 0;
};

struct Program {
  const FunctionCode* main = nullptr;
  std::vector<std::unique_ptr<Code>> code;
  std::vector<std::unique_ptr<FunctionCode>> functions;
};

// Compiles a checked term. Raises Fail "Impossible!" on a variable that no
// enclosing binder binds (a parsed program has none). Uses an explicit work
// stack: the depth of the term does not matter.
std::unique_ptr<Program> compileProgram(const TermPtr& term);

}  // namespace varnel
