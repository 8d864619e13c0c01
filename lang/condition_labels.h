// The labels the checker gave the conditions of a program's `if`s.
//
// The evaluator runs both sides of every `if`. Where the condition is
// public, and its value at run time is the same for every secret, the join
// may keep the side the condition selects instead of merging the two under
// a mask (eval/join.h). Only the checker knows which conditions are typed
// public; this table carries that to the compiler. Terms are shared and
// immutable, so the label is kept beside them, keyed by the `If` node.
//
// Invariant: an `If` is public here only if every time the checker typed it
// its condition was public. An `If` the table never saw is private, the
// answer that is always safe: it joins under a mask.
#pragma once

#include <unordered_map>

#include "lang/term.h"
#include "lang/tycon.h"

namespace varnel {

class ConditionLabels {
 public:
  // The checker typed `ifTerm`'s condition with `label`.
  void note(const Term& ifTerm, Label label) {
    auto [it, added] = labels_.emplace(&ifTerm, label);
    if (!added) it->second = joinLabel(it->second, label);
  }
  // Public only when every note for `ifTerm` was public.
  bool isPublic(const Term& ifTerm) const {
    const auto it = labels_.find(&ifTerm);
    return it != labels_.end() && it->second == Label::Public;
  }

 private:
  std::unordered_map<const Term*, Label> labels_;
};

}  // namespace varnel
