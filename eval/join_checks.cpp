/*
 * Implements the joiner's invariant checks. choiceViolation walks a choice's alternatives in order
 * and returns a message naming the first rule broken. joinInvariantBroken prints a given message
 * and aborts.
 */
#include "eval/join_checks.h"

#include <cstdio>
#include <cstdlib>

#include "eval/join.h"

namespace varnel {

bool isMask(Mask mask) { return mask == 0 || mask == ~Mask{0}; }

std::string choiceViolation(const ChoiceValue& choice) {
  // This test comes first, so a choice with 0 or 1 alternatives is reported before any alternative
  // is read.
  if (choice.count < 2) return "a choice of " + std::to_string(choice.count) + " alternatives";
  const Alternative* alternatives = choice.alternatives();
  for (std::uint32_t i = 0; i < choice.count; ++i) {
    const Alternative& a = alternatives[i];
    if (!a.value) return "alternative " + std::to_string(i) + " is empty";
    if (a.value->kind == ValueKind::Choice) return "alternative " + std::to_string(i) + " is a choice";
    if (!isMask(a.mask)) return "alternative " + std::to_string(i) + " has a mask that is neither 0 nor all ones";
    // Each key is compared only with the one before it, so equal neighbours fail as well; for
    // example, keys 3 then 3 break the rule.
    if (i > 0 && alternativeKey(*alternatives[i - 1].value) >= alternativeKey(*a.value)) {
      return "the keys of alternatives " + std::to_string(i - 1) + " and " + std::to_string(i) +
             " are not increasing";
    }
  }
  // An empty result means no rule is broken.
  return {};
}

void joinInvariantBroken(const std::string& what) {
  std::fprintf(stderr, "joiner invariant broken: %s\n", what.c_str());
  std::abort();
}

}  // namespace varnel
