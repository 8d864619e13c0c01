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
//
// The checker appends and the compiler looks up, once each per `if`, so the
// table is a flat list, sorted once when the checker is done: no allocation
// per entry, and none at all for a program without an `if`.
#pragma once

#include <algorithm>
#include <vector>

#include "lang/term.h"
#include "lang/tycon.h"

namespace varnel {

class ConditionLabels {
 public:
  // The checker typed `ifTerm`'s condition with `label`.
  void note(const Term& ifTerm, Label label) {
    if (entries_.empty()) entries_.reserve(16);
    entries_.push_back({&ifTerm, label});
    sorted_ = false;
  }
  // The checker is done: the notes are sorted for lookups.
  void finish() {
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.term != b.term ? a.term < b.term : a.label < b.label; });
    sorted_ = true;
  }
  // Public only when every note for `ifTerm` was public; before finish(),
  // never.
  bool isPublic(const Term& ifTerm) const {
    if (!sorted_) return false;
    // Public sorts before Private: the last note for the term decides.
    auto after = std::upper_bound(entries_.begin(), entries_.end(), &ifTerm,
                                  [](const Term* t, const Entry& e) { return t < e.term; });
    return after != entries_.begin() && (after - 1)->term == &ifTerm && (after - 1)->label == Label::Public;
  }

 private:
  struct Entry {
    const Term* term;
    Label label;
  };
  std::vector<Entry> entries_;
  bool sorted_ = true;
};

}  // namespace varnel
