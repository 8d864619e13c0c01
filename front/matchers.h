// The six token matchers.
//
// Each matcher reads its token at the start of a stream and, on success,
// returns the stream after the token and after all the whitespace that
// follows it, so between matchers a stream always stands at a non-blank
// character or at the end of the text. A matcher never consumes input when it
// fails: every matcher failure is a SoftFail. The usual failure carries one
// message, the expected text at the first character of the given stream, or
// no message when that stream is empty; the exceptions are listed per
// matcher.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "bigint/bigint.h"
#include "front/parse_outcome.h"
#include "front/stream.h"

namespace varnel {

using BigIntBuffer = std::array<std::uint32_t, BIGINT_WORDS>;

// Any run of whitespace, possibly none; never fails.
CharStream skipSpace(CharStream s);

// `text` exactly, not followed by a letter, digit or "_". A match followed by
// such a character fails with "failure" at that character.
ParseOutcome<Matched> keyword(CharStream s, std::string_view text);

// `text` exactly; the next character is not examined.
ParseOutcome<Matched> symbol(CharStream s, std::string_view text);

// "(" not directly followed by ")" (blanks in between are fine). "(" directly
// followed by ")" fails with "failure" at the ")".
ParseOutcome<Matched> openParen(CharStream s);

// The longest run of a letter and then letters, digits and "_", provided it
// is not a reserved word. Failures: "Any character at end of file" (plain)
// on an empty stream; "Satisfying character" (plain) when the first
// character is not a letter; for a reserved word, "identifier" at the
// character right after the word, or no message when the text ends there.
// The value views the source text.
ParseOutcome<std::string_view> identifier(CharStream s);

// The longest run of decimal digits, and its value (NaN once it reaches
// 2^383).
ParseOutcome<BigIntBuffer> integerLiteral(CharStream s);

}  // namespace varnel
