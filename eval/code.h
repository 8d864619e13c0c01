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

#include "eval/primitives.h"
#include "eval/value.h"
#include "lang/condition_labels.h"
#include "lang/term.h"

namespace varnel {

// Every node's kind says which of its operands take steps of their own and
// which are read in place ("ready": a constant or a variable, or a direct
// node computed on the spot), so each kind has one handler that does only
// its own work: the compiler decides the shape, the machine obeys it. The
// base kind of each construct (App, Let, If, Ref, Deref, Assign, Operator)
// gives every operand its own steps; a run compiled without
// specialisation (CompileTuning) uses only those and the variables.
enum class CodeKind : unsigned char {
  Const,     // constant
  Argument,  // the argument of a function without an activation
  Capture,   // slot: which capture of the running closure
  Local,     // slot: which slot of the activation
  Lambda,    // function: the code; captures: the variables it captures, in order
  // a: function; b: argument.
  App,                 // both take steps
  AppReadyFunction,    // the function is read in place, the argument takes steps
  AppReadyArgument,    // the function takes steps, the argument is read in place
  AppReady,            // both are read in place: the call is made at once
  // a: bound; b: body; slot: where the bound value goes, 0 when the body
  // never reads it.
  Let,        // the bound value takes steps
  LetReady,   // the bound value is read in place
  LetAssign,  // the bound value is an AssignReady, made where it is bound
  // a: condition; b: then side; c: else side; readySides says which side
  // is read in place.
  If,        // the condition takes steps
  IfReady,   // the condition is read in place
  IfOrder,   // the condition is a direct ordering: its word is the payload, no boolean is made
  // a: the initial value.
  Ref,       // it takes steps
  RefReady,  // it is read in place
  // a: the target.
  Deref,       // it takes steps
  DerefReady,  // it is read in place
  // a: target; b: new value.
  Assign,             // both take steps
  AssignReadyTarget,  // the target is read in place, the value takes steps
  AssignReadyValue,   // the target takes steps, the value is read in place
  AssignReady,        // both are read in place
  // op (Operator, eval/primitives.h); a: left; b: right.
  Operator,            // both take steps
  OperatorReadyLeft,   // the left operand is read in place, the right takes steps
  OperatorReadyRight,  // the left operand takes steps, the right is read in place
  OperatorReady,       // both are read in place
};

// Where a function literal finds one variable it captures: an Argument,
// Capture or Local node's kind and slot.
struct Place {
  CodeKind kind;
  std::uint32_t slot;
};

// Bits of Code::readySides.
inline constexpr std::uint8_t kThenReady = 1;
inline constexpr std::uint8_t kElseReady = 2;

struct Code {
  CodeKind kind = CodeKind::Const;
  unsigned char op = 0;
  // For an `if`: which sides are read in place (kThenReady, kElseReady)
  // rather than taking steps.
  std::uint8_t readySides = 0;
  // Nonzero for a DerefReady or OperatorReady node that is read in place
  // where it is an operand, a side or a function's body: it has no effect
  // but reading, so it is computed on the spot instead of taking steps. The
  // number is how deep that computation goes, at most kMaxDirect, which
  // bounds the native recursion.
  std::uint8_t direct = 0;
  // For an `if`: the checker typed its condition public. Where the
  // condition's value is also certain (eval/value.h), the join keeps the
  // side it selects instead of merging the two under a mask.
  bool publicCondition = false;
  std::uint32_t slot = 0;
  const Code* a = nullptr;
  const Code* b = nullptr;
  const Code* c = nullptr;
  const FunctionCode* function = nullptr;
  std::vector<Place> captures;
  ValuePtr constant;
};

inline constexpr std::uint8_t kMaxDirect = 3;

// Constants and variables: read where they are used; they take a step of
// their own only where a node of a base kind has them as an operand.
constexpr bool isVariableOrConstant(CodeKind kind) {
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
  // How many variables each of its closures captures: the closures keep
  // no count of their own.
  std::uint32_t captureCount = 0;
};

struct Program {
  const FunctionCode* main = nullptr;
  // Declared first so that it goes last: the constant closures in `code`
  // read their function's captureCount when they are freed.
  std::vector<std::unique_ptr<FunctionCode>> functions;
  std::vector<std::unique_ptr<Code>> code;
};

// What the compiler may decide beyond plain steps. A run uses the default.
// With `specialise` false every decision that lets the machine skip a step
// is left out: every node has its construct's base kind, so every operand
// and every `if` side takes steps of its own, variables and constants
// included, and no call computes its body on the spot
// (FunctionCode::direct). (A public condition's join still keeps one side:
// that is not a step saved but what keeps such joins linear, and programs
// rely on it.) Tests run programs both ways and compare the texts, which
// must not differ.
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
