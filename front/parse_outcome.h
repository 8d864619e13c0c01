// Parse outcomes: what every matcher and parser returns.
//
// Success carries a value and the stream after the construct (and after the
// whitespace that follows it). A failure comes in two strengths: SoftFail
// means "not here", so an enclosing ordered choice tries its next
// alternative; HardFail means the construct started and is broken, so the
// choice stops and returns it. Both carry an ExpectList.
//
// An Expectation is kept in the form it was found (the expected text plus the
// stream at the failing character, or one of the two plain texts) and is only
// rendered with failString when a report is made: nearly every expectation
// is discarded by a choice, so building its text eagerly would be wasted
// work. The expected text must have static lifetime (every caller passes a
// literal or a catalogue constant).
//
// No step of the grammar joins two lists: a failure carries either no
// message or the single message of the step that failed. ExpectList is
// therefore an ordered list with room for one entry, stored inline.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "front/stream.h"

namespace varnel {

struct Expectation {
  std::string_view expected;
  // The stream that starts at the failing character; unused when plain.
  CharStream at;
  // A plain message has no position and no excerpt.
  bool plain = false;

  static Expectation positioned(std::string_view expected, CharStream at) {
    return Expectation{expected, at, false};
  }
  static Expectation plainText(std::string_view text) { return Expectation{text, CharStream(), true}; }

  // The message as it appears in a report.
  std::string text() const {
    return plain ? std::string(expected) : failString(expected, at.pos(), at);
  }
};

class ExpectList {
 public:
  ExpectList() = default;
  explicit ExpectList(Expectation e) : entry_(e), size_(1) {}

  // The usual failure of a matcher: `expected` at the start of `s`, or an
  // empty list when there is nothing left to read.
  static ExpectList at(std::string_view expected, CharStream s) {
    return s.empty() ? ExpectList() : ExpectList(Expectation::positioned(expected, s));
  }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  const Expectation& operator[](std::size_t) const { return entry_; }
  const Expectation* begin() const { return &entry_; }
  const Expectation* end() const { return &entry_ + size_; }

 private:
  Expectation entry_;
  std::size_t size_ = 0;
};

enum class ParseOutcomeKind : unsigned char { Success, SoftFail, HardFail };

template <class T>
struct ParseOutcome {
  ParseOutcomeKind kind = ParseOutcomeKind::SoftFail;
  T value{};          // Success only
  CharStream rest;    // Success only
  ExpectList expect;  // failures only

  static ParseOutcome success(T v, CharStream r) {
    ParseOutcome o;
    o.kind = ParseOutcomeKind::Success;
    o.value = std::move(v);
    o.rest = r;
    return o;
  }
  static ParseOutcome softFail(ExpectList e) { return failure(ParseOutcomeKind::SoftFail, e); }
  static ParseOutcome hardFail(ExpectList e) { return failure(ParseOutcomeKind::HardFail, e); }

  bool ok() const { return kind == ParseOutcomeKind::Success; }

 private:
  static ParseOutcome failure(ParseOutcomeKind k, ExpectList e) {
    ParseOutcome o;
    o.kind = k;
    o.expect = e;
    return o;
  }
};

// The value of a matcher that only recognises text.
struct Matched {};

}  // namespace varnel
