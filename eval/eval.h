// The evaluator: runs a compiled program on one path that never branches on
// a condition.
//
// Both sides of every `if` run from the same state, then-side first, and
// their ends are joined at once into one value and one store, whatever each
// side did (eval/join.h): words are chosen under a mask made from the
// condition, and what cannot be chosen word by word (different locations,
// closures of different functions, different kinds in a cell) becomes a
// choice that keeps every alternative with its mask. Where the checker typed
// the condition public and its value is certain (eval/value.h), the same for
// every secret, the join keeps the side it selects instead. Calling a choice of
// closures runs every alternative's body from the same state and joins the
// results the same way. So a run is one path from start to end: the work
// done, the memory allocated and every address read follow the program and
// its public data, never a condition. Location numbers follow the program's
// shape, not the conditions (eval/state.h).
//
// The program is compiled once (eval/code.h): a variable is the argument,
// a capture or a slot of the running call, a function value is a closure of
// code and captured values, and no step substitutes or recompiles. No step looks at a boolean payload
// or integer contents: conditions become masks unread, comparisons become
// payloads through the 0/1 words of the integer glue, and equality of
// booleans and locations is arithmetic. Only the kinds and keys of values,
// which the program fixes, are examined.
//
// Program-controlled depth (recursion, deep values, deep stores, deep terms)
// lives on heap-allocated work stacks, never on the native stack.
#pragma once

#include <cstdint>
#include <string>

#include "eval/code.h"
#include "eval/state.h"
#include "lang/tycon.h"

namespace varnel {

// The end of a run: its value and its store. Values may refer to the
// program's code, so the Program must outlive them.
struct RunResult {
  ValuePtr value;
  EvalState state;
};

// Runs the program from the initial state (counter 0, empty store). Raises
// Fail, NotFound or Overflow on internal states.
RunResult runProgram(const Program& program);

// The text of a released value of type `type`: "()", "true"/"false", the
// decimal integer, "fn", or "ref " and the text of what the location holds
// in `state`'s store. Where the value is a choice, the type says which kind
// the real alternative has; reading through a choice of locations reads
// every candidate cell, so which cells are read never depends on a
// condition. Raises NotFound for a missing cell and Fail "Impossible!" for a
// value that does not fit the type.
std::string valueToString(const ValuePtr& value, const EvalState& state, const Tycon& type);

// Fuzzing hook, not a user option: once `steps` steps (machine transitions,
// plus the nodes visited when joining paths) have run inside one call of
// runProgram(), that call raises WorkBudgetExhausted. 0, the default, means
// no limit; the interpreter never sets one.
struct WorkBudgetExhausted {};
void setEvalWorkBudget(std::uint64_t steps);

#ifdef VARNEL_TRACE_STEPS
// The step tracer, compiled only into the sanitizer build (never into one
// that serves a real secret): while `sink` is set, runProgram appends one
// line per machine step, "eval " and the node's line as the dump shows it
// (eval/dump.h), or "return to " and the kind of the frame that receives a
// value, then the value's kind. Null stops it.
void setStepTrace(std::string* sink);
#endif

}  // namespace varnel
