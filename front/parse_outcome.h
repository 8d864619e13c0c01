// Parse outcomes: what every matcher and parser returns.
//
// Success carries a value and the stream after the construct (and after the
// whitespace that follows it). A failure comes in two strengths: SoftFail
// means "not here", so an enclosing ordered choice tries its next
// alternative; HardFail means the construct started and is broken, so the
// choice stops and returns it. Both carry what was expected.
//
// An Expectation is kept in the form it was found (the expected text plus the
// stream at the failing character, or one of the two plain texts) and is only
// rendered (front/report.h) when a report is made: nearly every expectation
// is discarded by a choice, so building its text eagerly would be wasted
// work. The expected text must have static lifetime (every caller passes a
// literal or a catalogue constant).
//
// No step of the grammar joins two failures: a failure carries either no
// expectation or the single expectation of the step that failed, so it holds
// a std::optional<Expectation>.
#pragma once

#include <optional>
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

  static Expectation positioned(std::string_view expected, CharStream at) { return Expectation{expected, at, false}; }
  static Expectation plainText(std::string_view text) { return Expectation{text, CharStream(), true}; }
};

// The usual failure of a matcher: `expected` at the start of `s`, or no
// expectation when there is nothing left to read.
// Either way the text's log hears of it.
inline std::optional<Expectation> expectAt(std::string_view expected, CharStream s) {
  s.noteExpected(expected);
  if (s.empty()) return std::nullopt;
  return Expectation::positioned(expected, s);
}

enum class ParseOutcomeKind : unsigned char { Success, SoftFail, HardFail };

template <class T>
struct ParseOutcome {
  ParseOutcomeKind kind = ParseOutcomeKind::SoftFail;
  T value{};                          // Success only
  CharStream rest;                    // Success only
  std::optional<Expectation> expect;  // failures only

  static ParseOutcome success(T v, CharStream r) {
    ParseOutcome o;
    o.kind = ParseOutcomeKind::Success;
    o.value = std::move(v);
    o.rest = r;
    return o;
  }
  static ParseOutcome softFail(std::optional<Expectation> e) { return failure(ParseOutcomeKind::SoftFail, e); }
  static ParseOutcome hardFail(std::optional<Expectation> e) { return failure(ParseOutcomeKind::HardFail, e); }

  bool ok() const { return kind == ParseOutcomeKind::Success; }

 private:
  static ParseOutcome failure(ParseOutcomeKind k, std::optional<Expectation> e) {
    ParseOutcome o;
    o.kind = k;
    o.expect = e;
    return o;
  }
};

// The value of a matcher that only recognises text.
struct Matched {};

}  // namespace varnel
