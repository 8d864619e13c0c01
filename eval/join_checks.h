// The joiner's invariants, checked where the checked build asks for it.
//
// What the rest of the evaluator relies on after a join: a choice has at
// least two alternatives, none of them a choice, with keys strictly
// increasing (eval/value.h), and every mask is all zeros or all ones. A
// fault in either would not crash a release run: it would print a wrong
// value or, worse, let a mask that is neither decide something. The
// sanitizer build (VARNEL_CHECKED_JOINS, set with VARNEL_SANITIZE) checks
// every choice a join builds and every split's mask, and aborts with the
// broken rule's name. (A join writes a node in place only under a test
// that its count is one, at the write itself.)
//
// The checks read masks, which are secret, so they are never compiled into
// the release or constant-time builds' joins; the functions themselves are
// always built, so that tests can show each one catches what it names.
#pragma once

#include <string>

#include "eval/value.h"

namespace varnel {

// The first rule `choice` breaks, or an empty string.
std::string choiceViolation(const ChoiceValue& choice);
// Whether `mask` is all zeros or all ones.
bool isMask(Mask mask);
// Writes "joiner invariant broken: " + what to standard error and aborts.
[[noreturn]] void joinInvariantBroken(const std::string& what);

}  // namespace varnel

#ifdef VARNEL_CHECKED_JOINS
#define VARNEL_CHECK_JOIN(condition, what)               \
  do {                                                   \
    if (!(condition)) ::varnel::joinInvariantBroken(what); \
  } while (0)
#else
#define VARNEL_CHECK_JOIN(condition, what) \
  do {                                     \
  } while (0)
#endif
