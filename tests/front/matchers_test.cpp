/*
 * Checks the front end's character-level matchers: source positions, the CharStream value, failure
 * messages, keywords, symbols, the open parenthesis, identifiers, reserved words, blank skipping
 * and integer literals. Each matcher receives a CharStream built over a SourceText at an index. It
 * returns a ParseOutcome whose kind, rest stream, value and optional Expectation are checked. The
 * table-driven cases run through TestWithParam fixtures. A mismatch is expected to fail softly,
 * and its message is compared in the form expectationText renders.
 */
#include "front/matchers.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "bigint/bigint_text.h"
#include "front/front.h"
#include "front/report.h"
#include "front/stream.h"

namespace varnel {
namespace {

// The failure's message as reported, or "" when it has none.
std::string text(const std::optional<Expectation>& e) { return e ? expectationText(*e) : std::string(); }

TEST(SourcePositions, FirstLineCountsFromOneLaterLinesFromZero) {
  // Offsets here are: 0 'a', 1 'b', 2 newline, 3 'c', 4 'd', 5 newline, 6 tab, 7 'x'.
  SourceText src("ab\ncd\n\tx");
  EXPECT_EQ(src.posAt(0), (SourcePos{1, 1}));
  EXPECT_EQ(src.posAt(1), (SourcePos{1, 2}));
  EXPECT_EQ(src.posAt(2), (SourcePos{1, 3}));  // the newline itself
  // Index 3 is 'c', the first character after a newline, so its column restarts at 0 rather than
  // 1.
  EXPECT_EQ(src.posAt(3), (SourcePos{2, 0}));
  EXPECT_EQ(src.posAt(4), (SourcePos{2, 1}));
  EXPECT_EQ(src.posAt(6), (SourcePos{3, 0}));  // a tab is one column
  EXPECT_EQ(src.posAt(7), (SourcePos{3, 1}));
}

// A matcher returns its progress in the outcome's rest stream rather than advancing the stream it
// was passed.
TEST(CharStream, EarlierValuesStayValidAfterReadingOn) {
  SourceText src("let x");
  CharStream s(src, 0);
  ParseOutcome<Matched> m = keyword(s, "let");
  ASSERT_TRUE(m.ok());
  // The keyword and the blank after it are both consumed, so only "x" remains.
  EXPECT_EQ(m.rest.remaining(), "x");
  // The stream the matcher was given is untouched and can be read again.
  EXPECT_EQ(s.remaining(), "let x");
  EXPECT_TRUE(keyword(s, "let").ok());
  // Matching the same stream twice gives rest streams that compare equal.
  EXPECT_EQ(keyword(s, "let").rest, m.rest);
}

// The rendered text is the label, " at line:column", then a second line "     Near: " followed by
// at most 20 raw source characters, with newlines and tabs kept as they are.
TEST(ExpectationText, QuotesAtMostTwentyRawCharacters) {
  SourceText src("let x = 1 then\n\t2 else 3 and so on");
  CharStream at(src, 10);
  EXPECT_EQ(expectationText(Expectation::positioned("in", at)), "in at 1:11\n     Near: then\n\t2 else 3 and s");
  CharStream nearEnd(src, 30);
  EXPECT_EQ(expectationText(Expectation::positioned("eof", nearEnd)), "eof at 2:15\n     Near: o on");
  // A plain text has neither position nor excerpt.
  EXPECT_EQ(expectationText(Expectation::plainText("Satisfying character")), "Satisfying character");
}

using Matcher = std::function<ParseOutcome<Matched>(CharStream)>;

// One row of the matcher table: a label for failure output, the matcher, its input, and the
// expected outcome.
struct MatchCase {
  const char* what;
  Matcher matcher;
  std::string input;
  bool ok;
  std::string rest;      // on success: what is left
  std::string expected;  // on failure: the message ("" for none)
};

class RecognisingMatchers : public ::testing::TestWithParam<MatchCase> {};

// On success, only the unread rest is checked. On failure, the outcome must be SoftFail, never
// HardFail, and its message must match.
TEST_P(RecognisingMatchers, ConsumeTokenAndTrailingBlanksOrFailSoftly) {
  const MatchCase& c = GetParam();
  SourceText src(c.input);
  ParseOutcome<Matched> o = c.matcher(CharStream(src, 0));
  if (c.ok) {
    ASSERT_EQ(o.kind, ParseOutcomeKind::Success) << c.what;
    EXPECT_EQ(o.rest.remaining(), c.rest) << c.what;
  } else {
    ASSERT_EQ(o.kind, ParseOutcomeKind::SoftFail) << c.what;
    // text() yields "" when no Expectation is present, so rows whose expected field is {} require
    // the failure to carry no message at all.
    EXPECT_EQ(text(o.expect), c.expected) << c.what;
  }
}

// These adapters turn the two-argument matchers into a Matcher. They capture the pointer t, and
// every caller here passes a string literal, which lasts for the whole run.
Matcher kw(const char* t) {
  return [t](CharStream s) { return keyword(s, t); };
}
Matcher sym(const char* t) {
  return [t](CharStream s) { return symbol(s, t); };
}
Matcher paren() {
  return [](CharStream s) { return openParen(s); };
}

// A keyword may not be directly followed by a letter, digit or underscore; in that case the
// failure is labelled "failure" and placed just after the keyword. A text that does not match
// names the keyword at its start. A symbol ignores what follows it, and openParen rejects "()"
// because that is the unit. Empty input fails with no message.
INSTANTIATE_TEST_SUITE_P(
    Table, RecognisingMatchers,
    ::testing::Values(
        MatchCase{"keyword then blanks", kw("let"), "let \t\n\v\f\rx", true, "x", {}},
        MatchCase{"keyword at end", kw("let"), "let", true, "", {}},
        MatchCase{"keyword before punctuation", kw("let"), "let(", true, "(", {}},
        MatchCase{"keyword before a letter", kw("let"), "lettuce", false, "", {"failure at 1:4\n     Near: tuce"}},
        MatchCase{"keyword before a digit", kw("in"), "in2", false, "", {"failure at 1:3\n     Near: 2"}},
        MatchCase{"keyword before underscore", kw("in"), "in_", false, "", {"failure at 1:3\n     Near: _"}},
        MatchCase{"keyword cut short", kw("let"), "le", false, "", {"let at 1:1\n     Near: le"}},
        MatchCase{"keyword is case-sensitive", kw("if"), "iF", false, "", {"if at 1:1\n     Near: iF"}},
        MatchCase{"keyword on empty", kw("let"), "", false, "", {}},
        MatchCase{"closing keyword before a name", kw(")"), ")x", false, "", {"failure at 1:2\n     Near: x"}},
        MatchCase{"symbol ignores what follows", sym("="), "=>x", true, ">x", {}},
        MatchCase{"symbol two characters", sym("<="), "<= 1", true, "1", {}},
        MatchCase{"symbol mismatch", sym(":="), ":>", false, "", {":= at 1:1\n     Near: :>"}},
        MatchCase{"symbol on empty", sym(";"), "", false, "", {}},
        MatchCase{"open paren", paren(), "( )", true, ")", {}},
        MatchCase{"open paren at end", paren(), "(", true, "", {}},
        MatchCase{"open paren then newline", paren(), "(\n)", true, ")", {}},
        MatchCase{"unit is not an open paren", paren(), "()", false, "", {"failure at 1:2\n     Near: )"}},
        MatchCase{"no open paren", paren(), "x(", false, "", {"( at 1:1\n     Near: x("}},
        MatchCase{"no open paren on empty", paren(), "", false, "", {}}));

struct IdentCase {
  std::string input;
  bool ok;
  // This field holds the identifier on success and the expected message on failure.
  std::string value;  // the name, or the one failure message ("" for none)
  std::string rest;
};

class Identifiers : public ::testing::TestWithParam<IdentCase> {};

TEST_P(Identifiers, LongestRunThatIsNotReserved) {
  const IdentCase& c = GetParam();
  SourceText src(c.input);
  ParseOutcome<std::string_view> o = identifier(CharStream(src, 0));
  if (c.ok) {
    ASSERT_TRUE(o.ok()) << c.input;
    EXPECT_EQ(o.value, c.value);
    EXPECT_EQ(o.rest.remaining(), c.rest);
  } else {
    ASSERT_EQ(o.kind, ParseOutcomeKind::SoftFail) << c.input;
    EXPECT_EQ(text(o.expect), c.value) << c.input;
  }
}

// A name that contains a reserved word ("lettuce", "truex") or differs from one only in case
// ("iF") is accepted. A leading underscore or digit gives the plain "Satisfying character". A
// reserved word followed by a blank fails just after the word, and the excerpt includes the blank.
// A bare "in" at end of input fails with no message.
INSTANTIATE_TEST_SUITE_P(Table, Identifiers,
                         ::testing::Values(IdentCase{"my_var2 + 1", true, "my_var2", "+ 1"},
                                           IdentCase{"X9", true, "X9", ""}, IdentCase{"truex", true, "truex", ""},
                                           IdentCase{"lettuce", true, "lettuce", ""}, IdentCase{"iF", true, "iF", ""},
                                           IdentCase{"flag", true, "flag", ""}, IdentCase{"a-b", true, "a", "-b"},
                                           IdentCase{"_x", false, "Satisfying character", ""},
                                           IdentCase{"9x", false, "Satisfying character", ""},
                                           IdentCase{"", false, "Any character at end of file", ""},
                                           IdentCase{"let x", false, "identifier at 1:4\n     Near:  x", ""},
                                           IdentCase{"fn(", false, "identifier at 1:3\n     Near: (", ""},
                                           IdentCase{"in", false, "", ""}));

// The first loop lists fourteen words. Capitalised variants, near misses, "flag" and the empty
// string are all rejected.
TEST(ReservedWords, AreExactlyTheFourteen) {
  for (const char* w :
       {"public", "private", "int", "bool", "unit", "ref", "if", "then", "else", "let", "in", "fn", "true", "false"}) {
    EXPECT_TRUE(isReservedWord(w)) << w;
  }
  for (const char* w : {"flag", "Int", "lets", "refs", "iff", "els", "fun", ""}) {
    EXPECT_FALSE(isReservedWord(w)) << w;
  }
}

TEST(SkipSpace, SkipsTheSixBlankBytesOnly) {
  // The \x01 at index 6 is not a blank, so skipping stops there and never reaches the final space.
  SourceText src(" \t\n\v\f\r\x01 ");
  EXPECT_EQ(skipSpace(CharStream(src, 0)).index(), 6u);
  SourceText none("x ");
  // When the first byte is not a blank, the index stays at 0.
  EXPECT_EQ(skipSpace(CharStream(none, 0)).index(), 0u);
}

// Builds the expected buffer holding a single machine word, for direct comparison with a parsed
// literal.
class IntegerLiterals : public ::testing::Test {
 protected:
  static BigIntBuffer word(std::uint32_t w) {
    BigIntBuffer b;
    bigint_init(b.data());
    bigint_set_word(b.data(), w);
    return b;
  }
};

// Reading takes the longest run of digits. Leading zeros do not change the value, and blanks after
// the digits are consumed.
TEST_F(IntegerLiterals, ValueAndRest) {
  SourceText src("12abc");
  ParseOutcome<BigIntBuffer> o = integerLiteral(CharStream(src, 0));
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o.value, word(12));
  EXPECT_EQ(o.rest.remaining(), "abc");

  SourceText zeros("0000 ");
  o = integerLiteral(CharStream(zeros, 0));
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(o.value, word(0));
  // The blank after "0000" is consumed along with the digits.
  EXPECT_TRUE(o.rest.empty());

  SourceText padded("007");
  o = integerLiteral(CharStream(padded, 0));
  EXPECT_EQ(o.value, word(7));
}

TEST_F(IntegerLiterals, LargestValueAndOverflowToNaN) {
  // 2^383 - 1 is the largest value; one more is NaN, and NaN stays NaN.
  const std::string max =
      "19701003098197239606139520050071806902539869635232723333974146702122860885748605305707133127442457820"
      "403313995153407";
  SourceText a(max);
  ParseOutcome<BigIntBuffer> o = integerLiteral(CharStream(a, 0));
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(bigint_isnan(o.value.data()), 0u);
  // Converting the parsed value back to decimal reproduces the input exactly, so no digit was lost
  // at the limit.
  EXPECT_EQ(bigintToDecimalVariableTime(o.value.data()), max);

  std::string over = max;
  // The maximum ends in 7, so replacing that digit with 8 adds exactly one.
  over.back() = '8';  // 2^383
  SourceText b(over);
  // Overflow still produces a value, marked NaN, rather than a failed match.
  EXPECT_EQ(bigint_isnan(integerLiteral(CharStream(b, 0)).value.data()), 1u);

  // Two hundred nines overflow many times over, and the result is still NaN.
  const std::string nines(200, '9');
  SourceText c(nines);
  EXPECT_EQ(bigint_isnan(integerLiteral(CharStream(c, 0)).value.data()), 1u);
}

TEST_F(IntegerLiterals, NoDigitNoLiteral) {
  SourceText src("x1");
  ParseOutcome<BigIntBuffer> o = integerLiteral(CharStream(src, 0));
  EXPECT_EQ(o.kind, ParseOutcomeKind::SoftFail);
  // Without a leading digit the literal fails softly, labelled "integer" at the first character.
  EXPECT_EQ(text(o.expect), "integer at 1:1\n     Near: x1");
  SourceText empty("");
  // On empty input the failure carries no Expectation.
  EXPECT_FALSE(integerLiteral(CharStream(empty, 0)).expect.has_value());
}

}  // namespace
}  // namespace varnel
