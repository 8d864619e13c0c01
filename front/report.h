// Every text the front end reports, built here and nowhere else.
//
// The grammar and the matchers keep what went wrong in the form they found it
// (an Expectation: a catalogue text and the stream at the failing character,
// or a plain text); this file turns that into the message printed after
// "Parse Error:\n". A positioned message quotes the line and column of the
// failing character (front/stream.h) and at most EXCERPT_MAX_CHARS raw
// characters of the text from there on. The texts themselves come from the
// catalogue (lang/messages.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "front/parse_outcome.h"
#include "front/stream.h"
#include "lang/term.h"

namespace varnel {

// The number of characters a positioned message quotes from the stream.
inline constexpr std::uint32_t EXCERPT_MAX_CHARS = 20;

// A plain expectation as is; a positioned one as expected + " at " + line +
// ":" + column + "\n     Near: " + the first EXCERPT_MAX_CHARS characters
// from the failing one (fewer if the text ends), copied raw.
std::string expectationText(const Expectation& e);

// "Variable \"" + name + "\" not in scope at " + line ":" column of `next`,
// the character after the name.
std::string unboundNameMessage(std::string_view name, SourcePos next);

// The message for the outcome of reading a whole program, or nothing when
// the parse read a term and the whole text. Applies the end-of-text check:
// text left after the term is reported as expecting "eof" one character
// after the first unread one, or as the plain "Parse error" when only one is
// left; a failure without an expectation is the plain "Parse error" too.
std::optional<std::string> parseReport(const ParseOutcome<TermPtr>& whole);

}  // namespace varnel
