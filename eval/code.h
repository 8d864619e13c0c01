// The compiled form of a checked program.
//
// A program is compiled once, before it runs; nothing is substituted or
// recompiled while it runs. Every variable is resolved to where the running
// call keeps it: the argument, a capture of the running closure (its free
// variables, in the order of the function's capture list, read in place
// from the closure), or a slot of the call's activation. Only functions
// whose body binds variables with `let` have an activation: slot 0 holds
// the argument and the slots after it the `let`-bound variables, reused by
// `let`s that are not nested in each other. A call of any other function
// allocates nothing: its argument and its closure are all it reads. The
// whole program is compiled as the body of a function without an argument
// or captures. A function literal compiles to the variables it captures
// from the call that creates it; one without free variables is a constant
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
#include "lang/condition_labels.h"
#include "lang/term.h"

namespace varnel {

enum class CodeKind : unsigned char {
  Const,     // constant
  Argument,  // the argument of a function without an activation
  Capture,   // slot: which capture of the running closure
  Local,     // slot: which slot of the activation
  Lambda,    // function: the code; captures: the variables it captures, in order
  App,       // a: function; b: argument
  Let,       // a: bound; b: body; slot: where the bound value goes, 0 when the body never uses it
  If,        // a: condition; b: then side; c: else side
  Ref,       // a: init
  Deref,     // a: target
  Assign,    // a: target; b: new value
  Arith,     // op (ArithOperator); a: left; b: right
  Order,     // op (CompareOperator other than Eq); a: left; b: right
  Equal,     // a: left; b: right
};

// Where a function literal finds one variable it captures: an Argument,
// Capture or Local node's kind and slot.
struct Place {
  CodeKind kind;
  std::uint32_t slot;
};

struct Code {
  CodeKind kind = CodeKind::Const;
  unsigned char op = 0;
  std::uint32_t slot = 0;
  const Code* a = nullptr;
  const Code* b = nullptr;
  const Code* c = nullptr;
  const FunctionCode* function = nullptr;
  std::vector<Place> captures;
  // Nonzero for a Deref of a variable or constant, and for an operator
  // whose operands are variables, constants or direct nodes: such a node
  // has no effect but reading, so the machine computes it on the spot where
  // it is an operand instead of taking steps for it. The number is how deep
  // that computation goes, at most kMaxDirect, which bounds the native
  // recursion.
  std::uint8_t direct = 0;
  // For an Assign whose target and value need no step: a `let` binding it
  // (`a := b; c` included) makes the assignment where it binds, without a
  // frame. Its effect stays where it was, before the body.
  bool operandsReady = false;
  // For an If: the checker typed its condition public. Where the
  // condition's value is also certain (eval/value.h), the join keeps the
  // side it selects instead of merging the two under a mask.
  bool publicCondition = false;
  ValuePtr constant;
};

inline constexpr std::uint8_t kMaxDirect = 3;

// Constants and variables: read where they are used, never given a step.
constexpr bool readInPlace(CodeKind kind) {
  return kind == CodeKind::Const || kind == CodeKind::Argument || kind == CodeKind::Capture || kind == CodeKind::Local;
}

struct FunctionCode {
  const Code* body = nullptr;
  // Slots of one activation, the argument's included; 1 for a function
  // without `let`s, which has no activation.
  std::uint32_t frameSize = 1;
  // The body needs no step of its own: it is read in place or is a direct
  // node, and the function has no activation. A call of it computes the
  // body on the spot instead of entering it.
  bool direct = false;
  // The function's place in the program's list: the order in which the
  // alternatives of a joined closure are kept and run (eval/join.h).
  std::uint32_t index = 0;
};

struct Program {
  const FunctionCode* main = nullptr;
  std::vector<std::unique_ptr<Code>> code;
  std::vector<std::unique_ptr<FunctionCode>> functions;
};

// What the compiler may decide beyond plain steps. A run uses the default.
// With `specialise` false every decision that lets the machine skip a step
// is left out: no node is computed on the spot (`direct`), no assignment is
// made where a `let` binds it (`operandsReady`) and no call computes its
// body on the spot (FunctionCode::direct); every node that is not a
// variable or a constant then takes its own steps. (A public condition's
// join still keeps one side: that is not a step saved but what keeps such
// joins linear, and programs rely on it.) Tests run programs both ways and
// compare the texts, which must not differ.
struct CompileTuning {
  bool specialise = true;
};

// Compiles a checked term; `conditions` are the labels the checker gave its
// `if` conditions (none: every condition is treated as private). Raises
// Fail "Impossible!" on a variable that no enclosing binder binds (a parsed
// program has none). Uses an explicit work stack: the depth of the term
// does not matter.
std::unique_ptr<Program> compileProgram(const TermPtr& term, const ConditionLabels* conditions = nullptr,
                                        CompileTuning tuning = {});

}  // namespace varnel
