// Every refusal the front end reports, decided here and nowhere else.
//
// The grammar and the matchers keep what went wrong in the form they found it
// (an Expectation: a catalogue text and the stream at the failing character,
// or a plain text); this file turns the outcome of a whole parse into its
// Problem (lang/problem.h), which the catalogue (lang/messages.h) renders
// into the message printed after "Parse Error:\n". A positioned message
// quotes the line and column of the failing character (front/stream.h) and
// at most EXCERPT_MAX_CHARS raw characters of the text from there on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "front/parse_outcome.h"
#include "front/stream.h"
#include "lang/messages.h"
#include "lang/problem.h"
#include "lang/term.h"

namespace varnel {

// The number of characters a positioned message quotes from the stream.
inline constexpr std::uint32_t EXCERPT_MAX_CHARS = msg::kExcerptMaxChars;

// A plain expectation as is; a positioned one as expected + " at " + line +
// ":" + column + "\n     Near: " + the first EXCERPT_MAX_CHARS characters
// from the failing one (fewer if the text ends), copied raw.
std::string expectationText(const Expectation& e);

// The point a parse report gives for the character at the start of `s`.
TextPoint pointOf(CharStream s);

// The refusal of an unbound name, pointing at `next`, the character after it.
Problem unboundName(std::string_view name, CharStream next);

// The refusal for the outcome of reading a whole program, or nothing when
// the parse read a term and the whole text. Applies the end-of-text check:
// text left after the term is reported as expecting "eof" one character
// after the first unread one, or as the plain "Parse error" when only one is
// left; a failure without an expectation is the plain "Parse error" too.
std::optional<Problem> parseReport(const ParseOutcome<TermPtr>& whole);

}  // namespace varnel
