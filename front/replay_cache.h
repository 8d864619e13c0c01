// The parser's failure-replay cache: failed attempts kept so that the same
// attempt need not run again.
//
// Why: the grammar leaves an operator whose right operand fails unread, and
// an argument position whose atom fails; when the construct that contained
// them ends without a closing token (the body of a "let" or "fn", the "else"
// branch of an "if"), the enclosing operator level or application meets the
// same operator or argument again and parses the same text once more, now in
// the smaller scope of the enclosing construct. Nested, this repeats the same
// work exponentially often.
//
// How: an attempt is a call of one of the cached procedures (its kind, a
// small number the engine chooses) at one text position. The cache follows
// the attempts in progress, innermost last, and collects the names each one
// looks up (an attempt counts the names of every attempt inside it). When an
// attempt fails, its failure is recorded by kind and position, with the scope
// it ran in and its names. An attempt's course depends on the scope only
// through whether each name it looks up is bound (the numbers found show up
// in successful terms only), so when every recorded name has the same
// boundness in a new scope, the new attempt would retrace the old one step by
// step and end in the same failure: the record may be replayed instead.
// Otherwise the attempt runs again for real and its record is replaced.
// Successes are never recorded, so no subtree or binder number is shared.
//
// Invariants: at most one record per (kind, position), so the records never
// outgrow the capacity reserved for them; mask 0 is the shared empty mask and
// stays empty; an attempt's mask becomes its own on its first name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "front/parse_outcome.h"
#include "front/scope.h"
#include "front/stream.h"

namespace varnel {

// The names an attempt looked up, as bits of the cache's name table. A name
// beyond the table sets `overflow`, and such a mask vouches for nothing.
struct NameMask {
  static constexpr std::size_t kBits = 256;
  std::array<std::uint64_t, kBits / 64> bits{};
  bool overflow = false;

  void add(std::size_t index) {
    if (index >= kBits) {
      overflow = true;
      return;
    }
    bits[index / 64] |= std::uint64_t{1} << (index % 64);
  }
  void merge(const NameMask& o) {
    for (std::size_t w = 0; w < bits.size(); ++w) bits[w] |= o.bits[w];
    overflow = overflow || o.overflow;
  }
};

// A failed attempt. Packed, since a deep failure leaves one for every level
// it unwinds.
struct FailureRecord {
  Scope scope;                // the scope the attempt ran in
  std::string_view expected;  // the failure's message text; empty: no message
  std::uint32_t at = 0;       // where the message points (positioned messages)
  std::uint32_t names = 0;    // the names it looked up (a mask pool index)
  ParseOutcomeKind kind = ParseOutcomeKind::SoftFail;
  bool plain = false;  // the message is one of the plain texts
};

class ReplayCache {
 public:
  // Attempts of kinds 0 to kKinds - 1 at every index of `origin`'s text.
  static constexpr std::size_t kKinds = 2;
  explicit ReplayCache(CharStream origin);

  // The last failure recorded for the attempt, or null.
  const FailureRecord* find(std::size_t kind, std::uint32_t start) const {
    std::int32_t r = memo_[slot(kind, start)];
    return r < 0 ? nullptr : &records_[static_cast<std::size_t>(r)];
  }
  // Whether the attempt of `rec`, run in `scope`, would retrace its steps.
  bool replays(const FailureRecord& rec, const Scope& scope) const;
  // Stands in for running the attempt of `rec` again: its names count for
  // every attempt in progress. Returns its failure's expectation.
  std::optional<Expectation> replay(const FailureRecord& rec) {
    if (!open_.empty()) mergeNames(rec.names);
    return expectation(rec);
  }

  // An attempt starts; it is the innermost in progress until end().
  void begin() { open_.push_back(0); }
  // The innermost attempt ends with `outcome`: a failure is recorded (with
  // `expect`, the scope it ran in and its names), and its names count for
  // the attempt around it.
  void end(std::size_t kind, std::uint32_t start, ParseOutcomeKind outcome, const std::optional<Expectation>& expect,
           const Scope& scope) {
    std::uint32_t names = open_.back();
    if (outcome != ParseOutcomeKind::Success) record(kind, start, outcome, expect, scope, names);
    open_.pop_back();
    if (!open_.empty()) mergeNames(names);
  }

  // The innermost attempt looked up `name`, read at index `at` of the text.
  void noteLookup(std::uint32_t at, std::string_view name);

 private:
  std::size_t slot(std::size_t kind, std::uint32_t start) const {
    return kind * std::size_t{positions_} + std::size_t{start};
  }
  void record(std::size_t kind, std::uint32_t start, ParseOutcomeKind outcome, const std::optional<Expectation>& expect,
              const Scope& scope, std::uint32_t names);
  std::optional<Expectation> expectation(const FailureRecord& rec) const;

  // The mask of the innermost attempt, made its own before it is first
  // written.
  NameMask& ownMask() {
    if (open_.back() == 0) {
      open_.back() = static_cast<std::uint32_t>(maskPool_.size());
      maskPool_.emplace_back();
    }
    return maskPool_[open_.back()];
  }
  void mergeNames(std::uint32_t names) {
    if (names == 0) return;
    NameMask& mine = ownMask();  // may grow the pool: read `names` after it
    mine.merge(maskPool_[names]);
  }

  CharStream origin_;        // indices are into its text
  std::uint32_t positions_;  // text size + 1: every stream index
  // Per (kind, index): the last failure there, as an index into records_, or
  // -1. The pages records_ does not use are never touched.
  std::vector<std::int32_t> memo_;
  std::vector<FailureRecord> records_;
  std::vector<std::int32_t> nameAt_;  // per index: the name read there, or -1
  std::unordered_map<std::string_view, std::int32_t> nameIds_;
  std::vector<std::string_view> names_;  // by name id
  std::vector<NameMask> maskPool_;       // entry 0 is the empty mask
  std::vector<std::uint32_t> open_;      // per attempt in progress: its pool entry
};

}  // namespace varnel
