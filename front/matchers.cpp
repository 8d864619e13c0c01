/*
 * Token matchers over a CharStream: blank and word-character tests, the reserved-word table, and
 * readers for keywords, symbols, the opening parenthesis, identifiers and integer literals. Each
 * reader checks its token at the stream's head and fails softly without moving when the token is
 * absent. On success it returns the stream past the token with skipSpace applied. Failures a
 * report may cite also reach the stream's expectation log through noteExpected, called directly or
 * through expectAt.
 */
#include "front/matchers.h"

#include "bigint/bigint_text.h"
#include "front/front.h"
#include "lang/messages.h"

namespace varnel {
namespace {

bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

constexpr std::string_view kReserved[] = {
    "public", "private", "int", "bool", "unit", "ref", "if", "then", "else", "let", "in", "fn", "true", "false",
};

// True when `text` stands at the start of `s`.
bool startsWith(CharStream s, std::string_view text) { return s.remaining().substr(0, text.size()) == text; }

}  // namespace

// Space, or the control codes 9 to 13 (tab through carriage return).
bool isBlank(int c) { return c == ' ' || (c >= 9 && c <= 13); }

// Characters that continue a word: keyword uses them to reject a prefix match, and identifier uses
// them to extend its run.
bool isBoundaryChar(int c) { return isLetter(c) || isDigit(c) || c == '_'; }

bool isReservedWord(std::string_view word) {
  for (std::string_view r : kReserved) {
    if (r == word) return true;
  }
  return false;
}

CharStream skipSpace(CharStream s) {
  std::uint32_t n = 0;
  while (isBlank(s.peek(n))) ++n;
  return s.drop(n);
}

// Example: on "letter" with text "let" the prefix matches, but 't' follows, so the result is a
// soft failure at 't'; on "let x" it succeeds with the rest at "x".
ParseOutcome<Matched> keyword(CharStream s, std::string_view text) {
  if (!startsWith(s, text)) return ParseOutcome<Matched>::softFail(expectAt(text, s));
  CharStream after = s.drop(static_cast<std::uint32_t>(text.size()));
  if (!after.empty() && isBoundaryChar(after.head())) {
    // Not logged: the text here is a longer word, which the identifier
    // alternative reads; the middle of a word is never where a mistake is.
    return ParseOutcome<Matched>::softFail(Expectation::positioned(msg::kExpectFailure, after));
  }
  return ParseOutcome<Matched>::success(Matched{}, skipSpace(after));
}

ParseOutcome<Matched> symbol(CharStream s, std::string_view text) {
  if (!startsWith(s, text)) return ParseOutcome<Matched>::softFail(expectAt(text, s));
  CharStream after = s.drop(static_cast<std::uint32_t>(text.size()));
  return ParseOutcome<Matched>::success(Matched{}, skipSpace(after));
}

ParseOutcome<Matched> openParen(CharStream s) {
  if (s.peek(0) != '(') return ParseOutcome<Matched>::softFail(expectAt("(", s));
  CharStream after = s.drop(1);
  // Only the character directly after "(" is checked, so "( )" passes, because blanks are skipped
  // only after this test.
  if (after.peek(0) == ')') {
    after.noteExpected(msg::kExpectFailure);
    return ParseOutcome<Matched>::softFail(Expectation::positioned(msg::kExpectFailure, after));
  }
  return ParseOutcome<Matched>::success(Matched{}, skipSpace(after));
}

ParseOutcome<std::string_view> identifier(CharStream s) {
  using O = ParseOutcome<std::string_view>;
  // The log hears that an identifier was expected whenever the head is missing or not a letter,
  // before one of the two plain-text failures is chosen.
  if (s.empty() || !isLetter(s.head())) s.noteExpected(msg::kExpectIdentifier);
  if (s.empty()) return O::softFail(Expectation::plainText(msg::kAnyCharAtEof));
  if (!isLetter(s.head())) return O::softFail(Expectation::plainText(msg::kSatisfyingChar));
  std::uint32_t n = 1;
  while (isBoundaryChar(s.peek(n))) ++n;
  std::string_view word = s.remaining().substr(0, n);
  CharStream after = s.drop(n);
  // Example: on "in x" the run is "in", which is reserved, so the log notes the word's start while
  // the failure points at the blank after it.
  if (isReservedWord(word)) {
    // For an explaining log the reserved word itself is what no rule
    // accepts; the failure keeps its position after the word.
    s.noteExpected(msg::kExpectIdentifier);
    if (after.empty()) return O::softFail(std::nullopt);
    return O::softFail(Expectation::positioned(msg::kExpectIdentifier, after));
  }
  return O::success(word, skipSpace(after));
}

ParseOutcome<BigIntBuffer> integerLiteral(CharStream s) {
  using O = ParseOutcome<BigIntBuffer>;
  if (!isDigit(s.peek(0))) return O::softFail(expectAt(msg::kExpectInteger, s));
  std::uint32_t n = 0;
  while (isDigit(s.peek(n))) ++n;
  std::string_view digits = s.remaining().substr(0, n);
  BigIntBuffer value;
  bigintFromDecimal(value.data(), digits);
  return O::success(value, skipSpace(s.drop(n)));
}

}  // namespace varnel
