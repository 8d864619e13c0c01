// The parser replays recorded failures instead of parsing the same text again
// (front/replay_cache.h). These tests hold it to the literal grammar: on random
// programs built from the language's own tokens, with and without replaying,
// the report, or the tree up to the numbering of binders, must be the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "bigint/bigint_text.h"
#include "front/front.h"
#include "tests/front/term_text.h"

namespace varnel {
namespace {

std::string describe(const ParsedProgram& p) {
  return std::string(p.ok ? "ok " : "report ").append(p.ok ? testing::canonicalTermText(p.term) : p.report);
}

// Random programs: a random expression tree rendered to text, with random
// damage (a closing token left out, an operator without its right operand, a
// stray token) so that drops, re-reads in smaller scopes, shadowing and
// unbound names are all frequent.
class ProgramMaker {
 public:
  explicit ProgramMaker(std::uint32_t seed) : rng_(seed) {}

  // Usually inside lets that bind a and b, so that unbound names are mostly
  // the x and y of inner binders met again outside them.
  std::string program() { return (chance(70) ? "let a = 1 in let b = 2 in " : "") + expr(4); }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }
  std::string sp() { return chance(80) ? " " : (chance(50) ? "" : "\n"); }
  // A closing token, sometimes missing.
  std::string close(const char* t) { return chance(10) ? "" : std::string(t); }
  std::string name() {
    const char* const names[] = {"a", "b", "x", "y", "flag", "x", "y"};
    return names[pick(7)];
  }
  std::string binder() {
    const char* const names[] = {"x", "y", "a"};
    return names[pick(3)];
  }
  std::string type(int depth) {
    const char* const base[] = {"int", "bool", "unit", "foo", "()"};
    std::string t = chance(20) ? (chance(50) ? "private " : "ref ") : "";
    if (depth > 0 && chance(25)) return t + "(" + type(depth - 1) + close(")");
    t += base[chance(90) ? pick(3) : 3 + pick(2)];
    if (depth > 0 && chance(20)) t += " -> " + type(depth - 1);
    return t;
  }
  std::string atom(int depth) {
    switch (depth <= 0 ? pick(3) : pick(12)) {
      case 0:
        return name();
      case 1:
        return std::to_string(pick(100));
      case 2:
        return chance(50) ? "true" : "()";
      case 3:
      case 4:
        return "let " + binder() + " = " + expr(depth - 1) + sp() + close("in") + " " + expr(depth - 1);
      case 5:
        return "(" + expr(depth - 1) + close(")");
      case 6:
        return "if " + expr(depth - 1) + " " + close("then") + " " + expr(depth - 1) + " " + close("else") + " " +
               expr(depth - 1);
      case 7:
        return "fn (" + binder() + " : " + type(2) + close(")") + " => " + expr(depth - 1);
      case 8:
        return "!" + atom(depth - 1);
      case 9:
        return "ref " + atom(depth - 1);
      default:
        return name();
    }
  }
  std::string expr(int depth) {
    const char* const ops[] = {" + ", " ; ", " := ", " = ", " * ", " <= ", " - ", ""};
    std::string e = atom(depth);
    for (int n = pick(3); n > 0; --n) {
      const char* op = ops[pick(8)];
      if (*op == '\0') op = " ";  // application
      // An operator whose right operand is missing is left for an
      // enclosing level to meet again.
      e += op + (chance(15) ? std::string(chance(50) ? ")" : "") : atom(depth - 1));
    }
    if (chance(8)) e += " :> " + type(2);
    if (chance(3)) e += sp() + name() + sp();
    return e;
  }

  std::mt19937 rng_;
};

TEST(FailureReplay, AgreesWithTheLiteralGrammarOnRandomPrograms) {
  ProgramMaker maker(20240601);
  ParserTuning literal;
  literal.replayFailures = false;
  literal.maxSteps = 2'000'000;
  ParserStats stats;
  ParserTuning counted;
  counted.stats = &stats;
  int compared = 0, parsed = 0;
  for (int i = 0; i < 12000; ++i) {
    std::string text = maker.program();
    ParsedProgram fast = parseProgram(text, counted);
    ParsedProgram slow;
    try {
      slow = parseProgram(text, literal);
    } catch (const StepLimitExceeded&) {
      continue;
    }
    ++compared;
    parsed += fast.ok;
    ASSERT_EQ(describe(fast), describe(slow)) << "program: [" << text << "]";
  }
  EXPECT_GT(compared, 11500);
  EXPECT_GT(parsed, 300);  // the sample is not all rejections
  // Both ways of meeting a recorded failure again were exercised.
  EXPECT_GT(stats.replays, 3000u);
  EXPECT_GT(stats.reruns, 5u);
}

// Trailing forms that bind names, around an operand that fails and uses
// them: each enclosing level meets the operand again with fewer names bound,
// so recorded failures must often run again (and then may end in ParseError).
TEST(FailureReplay, AgreesWhereScopesShrinkAroundDroppedOperands) {
  std::mt19937 rng(7);
  auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  // Outer wrappers, then binders of the names the operands use.
  const char* const wrappers[] = {"if true then 1 else ", "1 + ", "(", "let a = 1 in ", "1 ; ", "let b = 1 in "};
  const char* const binders[][2] = {{"let x = 1 in ", "fn (x : int) => "},
                                    {"let y = 2 in ", "fn (y : bool) => "},
                                    {"let a = flag in ", "let a = 1 in "}};
  const char* const uses[] = {"x", "y", "a", "flag", "1", "x y", "(x", "!y", "let x = y in x"};
  const char* const tails[] = {"", " ;", " )", " in", " x", " + ", " y 1", ")"};
  const char* const ops[] = {" + ", " ; ", " := ", " ", " = "};
  ParserTuning literal;
  literal.replayFailures = false;
  literal.maxSteps = 2'000'000;
  ParserStats stats;
  ParserTuning counted;
  counted.stats = &stats;
  int compared = 0;
  for (int i = 0; i < 8000; ++i) {
    std::string text;
    for (int k = pick(5); k > 0; --k) text += wrappers[pick(6)];
    for (int first = pick(3), k = 0; k < 3; ++k) {
      if (pick(10) != 0) text += binders[(first + k) % 3][pick(2)];
    }
    text += "1";
    for (int k = 1 + pick(3); k > 0; --k) {
      text += ops[pick(5)];
      text += "(";
      for (int u = 1 + pick(3); u > 0; --u) text += std::string(uses[pick(9)]) + ops[pick(5)];
      text += uses[pick(9)];
      text += tails[pick(8)];
    }
    ParsedProgram fast = parseProgram(text, counted);
    ParsedProgram slow;
    try {
      slow = parseProgram(text, literal);
    } catch (const StepLimitExceeded&) {
      continue;
    }
    ++compared;
    ASSERT_EQ(describe(fast), describe(slow)) << "program: [" << text << "]";
  }
  EXPECT_GT(compared, 7800);
  EXPECT_GT(stats.replays, 10000u);
  EXPECT_GT(stats.reruns, 1000u);
}

// The shape that is exponential when read literally: each group leaves its
// "+" for the enclosing let to read again.
TEST(FailureReplay, NestedDroppedOperandsStayLinear) {
  std::string text;
  while (text.size() + 24 <= 2048) text += "let a=1in let a=1in 1+(";
  ParserTuning bounded;
  bounded.maxSteps = 200'000;  // about 30 steps per byte at most
  ParsedProgram p = parseProgram(text, bounded);
  EXPECT_EQ(p.report, "Parse error: Expected eof at 1:23\n     Near: (let a=1in let a=1in");

  // Literally, twelve groups already cost over a million steps.
  ParserTuning literal;
  literal.replayFailures = false;
  literal.maxSteps = 1'000'000;
  EXPECT_THROW(parseProgram(text.substr(0, 12 * 24), literal), StepLimitExceeded);
}

}  // namespace
}  // namespace varnel
