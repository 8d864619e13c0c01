// The evaluation rules, joins of the two sides of a split, failures and
// depth, on programs built from terms and run through compileProgram and
// runProgram.
#include "eval/eval.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "eval/dump.h"
#include "helpers.h"

namespace varnel {
namespace {

using namespace varnel::testing;

// Payloads a condition can carry: any non-zero word is true.
const std::uint32_t kPayloads[] = {1, 0, 0x80000000u, 0xffffffffu};
bool truth(std::uint32_t payload) { return payload != 0; }

TermPtr neg(std::uint32_t n) { return sub(num(0), num(n)); }
TermPtr arith(ArithOperator op, TermPtr a, TermPtr b) { return mkArithOp(op, std::move(a), std::move(b)); }
TermPtr cmp(CompareOperator op, TermPtr a, TermPtr b) { return mkCompareOp(op, std::move(a), std::move(b)); }
// 2^383 - 1, built as (2^382 - 1) + 2^382.
TermPtr maxInt() {
  TermPtr p = num(1);
  for (int i = 0; i < 382; ++i) p = mul(p, num(2));
  return mkLet(900, p, add(sub(var(900), num(1)), var(900)));
}

std::int32_t locationOf(const ValuePtr& v) {
  EXPECT_EQ(v->kind, ValueKind::Loc);
  return static_cast<const LocValue&>(*v).location;
}

struct Case {
  const char* name;
  TermPtr program;
  const char* expected;
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(evaluateToText(c.program), c.expected) << c.name;
}

// ---------------------------------------------------------------- rules

TEST(Rules, ValuesLetsFunctionsAndReferences) {
  const VarId r = 1, x = 2, f = 3, u = 4, u2 = 5, y = 6;
  expectCases({
      {"unit", mkUnit(), "()"},
      {"booleans by payload", boolean(0x80000000u), "true"},
      {"let binds", mkLet(x, num(20), add(var(x), var(x))), "40"},
      {"application", mkApp(fn(x, mul(var(x), num(3))), num(4)), "12"},
      {"a fresh activation per call",
       mkLet(f, fn(x, add(var(x), num(1))), add(mul(mkApp(var(f), num(1)), num(10)), mkApp(var(f), num(2)))), "23"},
      {"curried, the outer argument captured", mkApp(mkApp(fn(x, fn(y, sub(var(x), var(y)))), num(10)), num(3)), "7"},
      {"a captured let variable",
       mkLet(f, mkApp(fn(x, mkLet(y, mul(var(x), num(2)), fn(u, add(var(y), var(u))))), num(5)), mkApp(var(f), num(1))),
       "11"},
      {"assign then deref", mkLet(r, mkRef(num(1)), seq(u, mkAssign(var(r), num(2)), mkDeref(var(r)))), "2"},
      {"assign yields unit", mkLet(r, mkRef(num(1)), mkAssign(var(r), num(2))), "()"},
      {"nested references print", mkRef(mkRef(num(5))), "ref ref 5"},
      {"reference to a function", mkRef(fn(x, var(x))), "ref fn"},
      {"a function", fn(x, var(x)), "fn"},
      {"read, add, write",
       mkLet(r, mkRef(num(1)), seq(u, mkAssign(var(r), add(mkDeref(var(r)), num(41))), mkDeref(var(r)))), "42"},
      {"operand unchanged by arithmetic", mkLet(x, num(5), seq(u, add(var(x), num(1)), var(x))), "5"},
      {"coercion is the operand", mkCoerce(num(9), privateInt()), "9"},
      {"sequence of two lets", seq(u, num(1), seq(u2, num(2), num(3))), "3"},
      // Slots reused by sibling lets keep each let's own value.
      {"sibling lets", add(mkLet(x, num(1), var(x)), mkLet(y, num(2), add(var(y), var(y)))), "5"},
  });
}

TEST(Rules, ShadowingKeepsEachParameterItsOwnArgument) {
  const VarId x = 1, h = 2, y = 3, z = 4, k = 5, a = 6, b = 7;
  // (fn x => fn x => x) 1 2: the inner x is the inner argument.
  EXPECT_EQ(evaluateToText(mkApp(mkApp(fn(x, fn(x, var(x))), num(1)), num(2))), "2");
  // A function returning a function, applied to a result it returned
  // earlier: the inner `y` of `k a` must stay the inner call's argument,
  // not the outer one's. b 2 = (a 2) * 10 = ((2 + 1) * 10) * 10.
  TermPtr program = mkLet(
      k, fn(h, fn(y, mul(mkApp(var(h), var(y)), num(10)))),
      mkLet(a, mkApp(var(k), fn(z, add(var(z), num(1)))), mkLet(b, mkApp(var(k), var(a)), mkApp(var(b), num(2)))));
  EXPECT_EQ(evaluate(program, publicInt()).text(), "300");
}

TEST(Rules, LeftToRightOrderIsVisibleThroughTheStore) {
  const VarId r = 1, u = 2, x = 3;
  auto withR = [&](TermPtr body) { return mkLet(r, mkRef(num(1)), std::move(body)); };
  TermPtr setThenZero = seq(u, mkAssign(var(r), num(2)), num(0));
  expectCases({
      {"left operand first", withR(add(setThenZero, mkDeref(var(r)))), "2"},
      {"right operand second", withR(add(mkDeref(var(r)), setThenZero)), "1"},
      {"comparison left first", withR(eq(setThenZero, sub(mkDeref(var(r)), num(2)))), "true"},
      {"function before argument",
       withR(seq(u, mkApp(seq(x, mkAssign(var(r), num(3)), fn(x, var(x))), seq(x, mkAssign(var(r), num(4)), num(0))),
                 mkDeref(var(r)))),
       "4"},
      {"assign target before value",
       withR(mkLet(x, mkRef(num(0)),
                   seq(u, mkAssign(seq(u, mkAssign(var(x), num(7)), var(r)), mkDeref(var(x))), mkDeref(var(r))))),
       "7"},
      {"let bound before body", withR(mkLet(x, mkAssign(var(r), num(9)), mkDeref(var(r)))), "9"},
      {"condition before both sides",
       withR(mkIf(seq(u, mkAssign(var(r), num(5)), boolean(1)), mkDeref(var(r)), num(0))), "5"},
  });
}

// ---------------------------------------------------------------- sides

TEST(Sides, BothRunAndTheConditionSelects) {
  const VarId r = 1, u = 2;
  for (std::uint32_t c : kPayloads) {
    // One side writes, the other does not: each path keeps its own store,
    // and after the join the selected store is the condition's.
    TermPtr program =
        mkLet(r, mkRef(num(0)), seq(u, mkIf(boolean(c), mkAssign(var(r), num(1)), mkUnit()), mkDeref(var(r))));
    Evaluated e = evaluate(program);
    EXPECT_EQ(e.text(), truth(c) ? "1" : "0") << c;
    EXPECT_EQ(show(e.result.state.read(0)), truth(c) ? "1" : "0") << c;
    // The then side runs first, yet its write is not seen by the else side.
    Evaluated other =
        evaluate(mkLet(r, mkRef(num(0)), mkIf(boolean(c), seq(u, mkAssign(var(r), num(1)), num(10)), mkDeref(var(r)))));
    EXPECT_EQ(other.text(), truth(c) ? "10" : "0") << c;
    EXPECT_EQ(show(other.result.state.read(0)), truth(c) ? "1" : "0") << c;
  }
  // The untaken side still runs: its failure ends evaluation.
  EXPECT_THROW(runTerm(mkIf(boolean(1), num(1), mkDeref(num(3)))), Fail);
  EXPECT_THROW(runTerm(mkIf(boolean(0), mkDeref(num(3)), num(1))), Fail);
}

// ---------------------------------------------------------------- joins

TEST(Joins, SidesOfOneShapeBecomeOnePlainValue) {
  const VarId r = 1;
  for (std::uint32_t c : kPayloads) {
    const bool t = truth(c);
    struct JoinCase {
      const char* name;
      TermPtr program;
      std::string expected;
    } cases[] = {
        {"integers", mkIf(boolean(c), num(1), num(2)), t ? "1" : "2"},
        {"computed condition", mkIf(lt(num(c == 0 ? 5 : 1), num(3)), num(1), num(2)), t ? "1" : "2"},
        {"booleans", mkIf(boolean(c), boolean(0), boolean(7)), t ? "false" : "true"},
        {"units", mkIf(boolean(c), mkUnit(), mkUnit()), "()"},
        {"one location", mkLet(r, mkRef(num(4)), mkIf(boolean(c), var(r), var(r))), "ref 4"},
        {"one allocation each side", mkIf(boolean(c), mkRef(num(10)), mkRef(num(20))), t ? "ref 10" : "ref 20"},
        {"stores written differently",
         mkLet(r, mkRef(num(0)), mkIf(boolean(c), mkAssign(var(r), num(1)), mkAssign(var(r), num(2)))), "()"},
        {"a NaN on one side", mkIf(boolean(c), arith(ArithOperator::Div, num(1), num(0)), num(3)), t ? "NaN" : "3"},
        {"negative on one side", mkIf(boolean(c), num(3), neg(3)), t ? "3" : "~3"},
        {"nested", mkIf(boolean(c), mkIf(boolean(0), num(1), num(2)), mkIf(boolean(1), num(3), num(4))), t ? "2" : "3"},
    };
    for (const JoinCase& jc : cases) {
      Evaluated e = evaluate(jc.program);
      EXPECT_NE(e.result.value->kind, ValueKind::Choice) << jc.name << " " << c;
      EXPECT_EQ(e.text(), jc.expected) << jc.name << " " << c;
    }
  }
}

TEST(Joins, SequentialConditionsStayOnePath) {
  // k ifs in a row, each adding 2^i to a counter when its condition holds:
  // the payloads spell the number.
  const int k = 12;
  const VarId r = 1;
  const std::uint32_t pattern = 0b101100111010;
  TermPtr body = mkDeref(var(r));
  for (int i = k - 1; i >= 0; --i) {
    TermPtr bump = mkAssign(var(r), add(mkDeref(var(r)), num(1u << i)));
    body = seq(100 + i, mkIf(boolean((pattern >> i) & 1u), bump, mkUnit()), body);
  }
  EXPECT_EQ(evaluateToText(mkLet(r, mkRef(num(0)), body)), std::to_string(pattern));
}

TEST(Joins, ACellOnlyOneSideAllocatedIsKept) {
  const VarId u = 1, v = 2;
  for (std::uint32_t c : kPayloads) {
    // The then side allocates two cells, the else side none: both cells stay
    // in the joined store and the run continues from the larger counter.
    TermPtr split = mkIf(boolean(c), seq(u, mkRef(num(7)), seq(v, mkRef(num(8)), mkUnit())), mkUnit());
    Evaluated e = evaluate(split);
    EXPECT_EQ(e.result.state.nextLocation(), 2) << c;
    EXPECT_EQ(show(e.result.state.read(0)), "7") << c;
    EXPECT_EQ(show(e.result.state.read(1)), "8") << c;
    // A ref after the split gets the same number whichever side was taken.
    Evaluated after = evaluate(seq(u, split, mkRef(num(5))));
    EXPECT_EQ(locationOf(after.result.value), 2) << c;
    EXPECT_EQ(after.result.state.nextLocation(), 3) << c;
    EXPECT_EQ(after.text(), "ref 5") << c;
  }
  // k ifs in a row, each allocating on its then side only and adding what
  // it stored to a counter: every path reads back its own cells.
  const int k = 6;
  const VarId r = 3;
  const std::uint32_t pattern = 0b100110;
  TermPtr body = mkDeref(var(r));
  for (int i = k - 1; i >= 0; --i) {
    TermPtr bump = mkLet(200 + i, mkRef(num(1u << i)), mkAssign(var(r), add(mkDeref(var(r)), mkDeref(var(200 + i)))));
    body = seq(100 + i, mkIf(boolean((pattern >> i) & 1u), bump, mkUnit()), body);
  }
  Evaluated e = evaluate(mkLet(r, mkRef(num(0)), body));
  EXPECT_EQ(e.text(), std::to_string(pattern));
  EXPECT_EQ(e.result.state.nextLocation(), 1 + k);
}

TEST(Joins, DifferentLocationsBecomeAChoiceReadAndWrittenUnderMasks) {
  const VarId r = 1, u = 2, s = 3;
  for (std::uint32_t c : kPayloads) {
    const bool t = truth(c);
    // then: cell 0 holds 10; else: cell 0 holds 0 and cell 1 holds 20.
    TermPtr choose = mkIf(boolean(c), mkRef(num(10)), seq(u, mkRef(num(0)), mkRef(num(20))));
    Evaluated chosen = evaluate(choose);
    ASSERT_EQ(alternativeCount(chosen.result.value), 2u) << c;
    EXPECT_EQ(chosen.text(), t ? "ref 10" : "ref 20") << c;
    // A write through the choice changes the selected cell only.
    TermPtr written = mkLet(r, choose, seq(u, mkAssign(var(r), add(mkDeref(var(r)), num(1))), var(r)));
    Evaluated w = evaluate(written);
    EXPECT_EQ(w.text(), t ? "ref 11" : "ref 21") << c;
    EXPECT_EQ(show(w.result.state.read(0)), t ? "11" : "0") << c;
    EXPECT_EQ(show(w.result.state.read(1)), t ? "20" : "21") << c;
    // Equality compares the selected cell number with each candidate's.
    EXPECT_EQ(evaluateToText(mkLet(r, choose, eq(var(r), var(r)))), "true") << c;
    TermPtr againstCellOne = mkLet(r, choose, mkLet(s, mkRef(num(3)), eq(var(r), var(s))));
    EXPECT_EQ(evaluateToText(againstCellOne), "false") << c;
  }
}

TEST(Joins, CellsOfDifferentKindsKeepBothAndTheTypeSelects) {
  const VarId r = 1, u = 2;
  for (std::uint32_t c : kPayloads) {
    const bool t = truth(c);
    // Cell 0 holds an integer after the then side and a boolean after the
    // else side; r is cell 1 (a boolean) or cell 0.
    TermPtr mixed = mkIf(boolean(c), seq(u, mkRef(num(5)), mkRef(boolean(0))), mkRef(boolean(1)));
    Evaluated e = evaluate(mixed);
    EXPECT_EQ(e.text(), t ? "ref false" : "ref true") << c;
    EXPECT_EQ(alternativeCount(e.result.state.read(0)), 2u) << c;
    EXPECT_EQ(evaluateToText(mkLet(r, mixed, mkIf(mkDeref(var(r)), num(1), num(2)))), t ? "2" : "1") << c;
    EXPECT_EQ(evaluateToText(mkLet(r, mixed, eq(mkDeref(var(r)), boolean(0)))), t ? "true" : "false") << c;
  }
}

TEST(Joins, ClosuresOfDifferentFunctionsRunEveryAlternative) {
  const VarId x = 1, f = 2, r = 3, u = 4;
  for (std::uint32_t c : kPayloads) {
    const bool t = truth(c);
    TermPtr choice = mkIf(boolean(c), fn(x, add(var(x), num(1))), fn(x, mul(var(x), num(2))));
    Evaluated chosen = evaluate(choice);
    EXPECT_EQ(alternativeCount(chosen.result.value), 2u) << c;
    EXPECT_EQ(chosen.text(), "fn");
    EXPECT_EQ(evaluateToText(mkLet(f, choice, mkApp(var(f), num(10)))), t ? "11" : "20") << c;
    // Each alternative writes and allocates; only the selected one's effects
    // show, and both start from the same store.
    TermPtr effects =
        mkIf(boolean(c), fn(x, seq(u, mkAssign(var(r), add(mkDeref(var(r)), var(x))), mkRef(num(1)))),
             fn(x, seq(u, mkAssign(var(r), mul(mkDeref(var(r)), var(x))), seq(u, mkRef(num(2)), mkRef(num(3))))));
    TermPtr program = mkLet(r, mkRef(num(5)), mkLet(f, effects, seq(u, mkApp(var(f), num(10)), mkDeref(var(r)))));
    EXPECT_EQ(evaluateToText(program), t ? "15" : "50") << c;
    TermPtr returned = mkLet(r, mkRef(num(5)), mkLet(f, effects, mkApp(var(f), num(10))));
    Evaluated e = evaluate(returned);
    EXPECT_EQ(e.text(), t ? "ref 1" : "ref 3") << c;
    EXPECT_EQ(e.result.state.nextLocation(), 3) << c;
  }
  // Many choices among three function literals stay a choice of three:
  // g0 = f0; g(i+1) = if .. then f.. else (if .. then gi else f..).
  const VarId fs[3] = {90, 91, 92};
  const int n = 30;
  TermPtr program = var(100 + n);
  for (int i = n; i >= 1; --i) {
    TermPtr choice =
        mkIf(boolean(i % 4 == 1), var(fs[(i + 1) % 3]), mkIf(boolean(i % 3), var(100 + i - 1), var(fs[i % 3])));
    program = mkLet(100 + i, choice, program);
  }
  program = mkLet(100, var(fs[0]), program);
  program = mkLet(fs[0], fn(x, var(x)),
                  mkLet(fs[1], fn(x, add(var(x), num(1))), mkLet(fs[2], fn(x, mul(var(x), num(3))), program)));
  Evaluated e = evaluate(program);
  EXPECT_EQ(alternativeCount(e.result.value), 3u);
}

TEST(Joins, ClosuresOfOneFunctionJoinTheirCaptures) {
  const VarId mk = 1, n = 2, x = 3, f = 4, r = 5, u = 6;
  for (std::uint32_t c : kPayloads) {
    // The same function code captures 1 on one side and 100 on the other.
    TermPtr maker = fn(n, fn(x, add(var(x), var(n))));
    TermPtr chosen = mkIf(boolean(c), mkApp(var(mk), num(1)), mkApp(var(mk), num(100)));
    Evaluated closure = evaluate(mkLet(mk, maker, chosen));
    ASSERT_EQ(closure.result.value->kind, ValueKind::Closure);
    EXPECT_EQ(evaluateToText(mkLet(mk, maker, mkLet(f, chosen, mkApp(var(f), num(5))))), truth(c) ? "6" : "105") << c;
    // Captured cells: the same cell joins whatever it holds; two cell
    // numbers make the capture a choice, and each path reads its own.
    TermPtr reader = mkLambda(n, makeTycon(Label::Public, TyRef{publicInt()}), fn(x, mkDeref(var(n))));
    TermPtr sameCell =
        mkLet(r, mkRef(num(7)),
              mkIf(boolean(c), mkApp(var(mk), var(r)), seq(u, mkAssign(var(r), num(8)), mkApp(var(mk), var(r)))));
    EXPECT_EQ(evaluate(mkLet(mk, reader, sameCell)).result.value->kind, ValueKind::Closure) << c;
    EXPECT_EQ(evaluateToText(mkLet(mk, reader, mkApp(sameCell, num(0)))), truth(c) ? "7" : "8") << c;
    TermPtr otherCells = mkIf(boolean(c), seq(u, mkRef(num(0)), mkApp(var(mk), mkRef(num(1)))),
                              mkLet(r, mkRef(num(2)), seq(u, mkRef(num(0)), mkApp(var(mk), var(r)))));
    Evaluated other = evaluate(mkLet(mk, reader, otherCells));
    ASSERT_EQ(other.result.value->kind, ValueKind::Closure) << c;
    EXPECT_EQ(static_cast<const ClosureValue&>(*other.result.value).captures()[0]->kind, ValueKind::Choice);
    EXPECT_EQ(evaluateToText(mkLet(mk, reader, mkApp(otherCells, num(0)))), truth(c) ? "1" : "2") << c;
  }
}

TEST(Joins, AStepAfterASplitRunsOnceFromTheLargestCounter) {
  const VarId u = 1, r = 2;
  for (std::uint32_t outer : kPayloads) {
    for (std::uint32_t inner : {0u, 1u}) {
      // Allocation counts 2, 1, 1, 0 on the four ways, then a write and a
      // read: the counter is the largest whichever way was taken.
      auto side = [&](std::uint32_t refs) {
        TermPtr t = mkUnit();
        for (std::uint32_t i = 0; i < refs; ++i) t = seq(u, mkRef(num(i)), t);
        return t;
      };
      TermPtr tree =
          mkIf(boolean(outer), mkIf(boolean(inner), side(2), side(1)), mkIf(boolean(inner), side(1), side(0)));
      TermPtr program =
          seq(u, tree, mkLet(r, mkRef(num(3)), seq(u, mkAssign(var(r), add(mkDeref(var(r)), num(1))), var(r))));
      Evaluated e = evaluate(program);
      EXPECT_EQ(locationOf(e.result.value), 2) << outer << " " << inner;
      EXPECT_EQ(e.text(), "ref 4");
      EXPECT_EQ(e.result.state.nextLocation(), 3);
    }
  }
}

// ---------------------------------------------------------------- selecting

TEST(Select, APublicCertainConditionKeepsTheSelectedSide) {
  const VarId u = 1, r = 2;
  for (std::uint32_t c : kPayloads) {
    const bool t = truth(c);
    // Different cells on the two sides: a masked join would make a choice;
    // selecting keeps the selected side's location and store as they are,
    // and the larger counter (the else side's 2 shows that it ran even
    // where the then side is kept).
    TermPtr cells = mkIf(boolean(c), mkRef(num(10)), seq(u, mkRef(num(0)), mkRef(num(20))));
    Evaluated e = evaluateWithLabels(cells);
    EXPECT_EQ(e.result.value->kind, ValueKind::Loc) << c;
    EXPECT_TRUE(e.result.value->certain) << c;
    EXPECT_EQ(e.text(), t ? "ref 10" : "ref 20") << c;
    EXPECT_EQ(e.result.state.nextLocation(), 2) << c;
    EXPECT_EQ(show(e.result.state.read(0)), t ? "10" : "0") << c;
    // Integers are kept, not merged: the result is certain.
    Evaluated n = evaluateWithLabels(mkLet(r, mkIf(lt(num(c == 0 ? 5 : 1), num(3)), num(1), num(2)), var(r)));
    EXPECT_TRUE(n.result.value->certain) << c;
    EXPECT_EQ(n.text(), t ? "1" : "2") << c;
  }
}

TEST(Select, ConditionsThatMayHoldMaskedWordsAreJoined) {
  const VarId mk = 1, n = 2, x = 3, g = 4, k = 5, v = 6;
  const TyconPtr privateBool = makeTycon(Label::Private, TyBool{});
  for (std::uint32_t c : kPayloads) {
    const bool t = truth(c);
    auto secret = [&] { return mkCoerce(boolean(c), privateBool); };
    // `n = 0` is typed public inside the function, but n was merged under
    // a private condition: the inner `if` must join, so its result is not
    // certain, and the right side's value still comes out.
    auto chosen = [&](TermPtr body) {
      return mkLet(mk, fn(n, fn(x, std::move(body))),
                   mkLet(g, mkIf(secret(), mkApp(var(mk), num(0)), mkApp(var(mk), num(1))), mkApp(var(g), num(5))));
    };
    struct MergedCase {
      const char* name;
      TermPtr program;
    } cases[] = {
        {"a capture", chosen(mkIf(eq(var(n), num(0)), add(var(x), num(1)), mul(var(x), num(2))))},
        {"an operation on a capture",
         chosen(mkIf(eq(add(var(n), num(1)), num(1)), add(var(x), num(1)), mul(var(x), num(2))))},
        {"a capture two levels deep",
         chosen(mkLet(k, fn(v, var(n)), mkIf(eq(mkApp(var(k), num(0)), num(0)), add(var(x), num(1)),
                                             mul(var(x), num(2)))))},
        {"a cell holding a capture",
         chosen(mkLet(k, mkRef(var(n)), mkIf(eq(mkDeref(var(k)), num(0)), add(var(x), num(1)), mul(var(x), num(2)))))},
    };
    for (const MergedCase& cs : cases) {
      Evaluated e = evaluateWithLabels(cs.program);
      EXPECT_FALSE(e.result.value->certain) << cs.name << " " << c;
      EXPECT_EQ(e.text(), t ? "6" : "10") << cs.name << " " << c;
    }
    // A condition on the argument alone is certain: it selects, even in a
    // closure merged under a private condition.
    Evaluated onArgument = evaluateWithLabels(chosen(mkIf(eq(var(x), num(5)), var(x), num(7))));
    EXPECT_TRUE(onArgument.result.value->certain) << c;
    EXPECT_EQ(onArgument.text(), "5") << c;
  }
}

// ---------------------------------------------------------------- primitives

// ---------------------------------------------------------------- compiled form

TEST(Compile, OnlyBodiesThatReadALetVariableGetAnActivation) {
  const VarId x = 1, y = 2, z = 3, u = 4;
  // fn x => (x + 1; x): the sequence's variable is never read, so it has no
  // slot and the function no activation.
  EXPECT_EQ(dumpProgram(*compileProgram(fn(x, seq(u, add(var(x), num(1)), var(x))))),
            "function 0 (main): frame 1\n"
            "  const fn function 1\n"
            "function 1: frame 1\n"
            "  let-ready slot 0\n"
            "    operator-ready + direct 1\n"
            "      argument\n"
            "      const int\n"
            "    argument\n");
  // fn x => let y = x + 1 in fn z => x + y: the parameter moves into slot 0
  // of the activation, in the body and in the inner capture list; the inner
  // function reads both as captures and needs no activation.
  EXPECT_EQ(dumpProgram(*compileProgram(fn(x, mkLet(y, add(var(x), num(1)), fn(z, add(var(x), var(y))))))),
            "function 0 (main): frame 1\n"
            "  const fn function 1\n"
            "function 1: frame 2\n"
            "  let-ready slot 1\n"
            "    operator-ready + direct 1\n"
            "      local slot 0\n"
            "      const int\n"
            "    lambda function 2 captures [local 0, local 1]\n"
            "function 2: frame 1 direct\n"
            "  operator-ready + direct 1\n"
            "    capture slot 0\n"
            "    capture slot 1\n");
  EXPECT_EQ(evaluateToText(mkApp(
                mkApp(fn(x, mkLet(y, add(var(x), num(1)), fn(z, mul(var(x), add(var(y), var(z)))))), num(3)), num(10))),
            "42");
  // Constants show their kind only: the secret is a constant too.
  EXPECT_EQ(dumpProgram(*compileProgram(mkLet(x, num(7), add(var(x), num(1))))),
            dumpProgram(*compileProgram(mkLet(x, num(1u << 31), add(var(x), num(9))))));
}

TEST(Compile, DirectOperandsAreShallowAndOnlyReadOrCompute) {
  const VarId x = 1, r = 2, y = 3;
  // let x = 2 in let r = ref 5 in E: the line of E's own node, which the
  // dump shows after the function's header and the two lets with their
  // bound terms, says how deep E is computed on the spot.
  auto lineOf = [&](TermPtr e) {
    const std::string dump = dumpProgram(*compileProgram(mkLet(x, num(2), mkLet(r, mkRef(num(5)), std::move(e)))));
    std::size_t at = 0;
    for (int skip = 0; skip < 6 && at != std::string::npos; ++skip) at = dump.find('\n', at) + 1;
    return dump.substr(at + 6, dump.find('\n', at) - at - 6);
  };
  auto plus = [&](std::uint32_t k) { return add(var(x), num(k)); };
  TermPtr three = sub(mul(plus(1), plus(2)), mul(plus(3), var(x)));
  struct DirectCase {
    const char* name;
    TermPtr e;
    const char* line;
  };
  const std::vector<DirectCase> cases = {
      {"an operator on variables and constants", plus(1), "operator-ready + direct 1"},
      {"an equality", eq(var(x), num(1)), "operator-ready = direct 1"},
      {"an ordering", lt(var(x), num(1)), "operator-ready < direct 1"},
      {"a dereference of a variable", mkDeref(var(r)), "deref-ready direct 1"},
      {"a dereference as an operand", add(mkDeref(var(r)), var(x)), "operator-ready + direct 2"},
      {"two levels", mul(plus(1), plus(2)), "operator-ready * direct 2"},
      {"three levels, the most", three, "operator-ready - direct 3"},
      {"four levels take steps", add(three, num(5)), "operator-ready +"},
      {"a dereference of a direct dereference", mkDeref(mkDeref(var(r))), "deref-ready direct 2"},
      {"an application takes steps", add(mkApp(fn(y, var(y)), var(x)), num(1)), "operator-ready-right +"},
      {"a variable is read in place, not computed", var(x), "local slot 1"},
  };
  for (const DirectCase& c : cases) EXPECT_EQ(lineOf(c.e), c.line) << c.name;
  // Without the compiler's shortcuts every node has its base kind: nothing
  // is read in place or computed on the spot, no assignment is made where
  // its `let` binds it and no call is direct.
  const TermPtr shortcuts = mkLet(x, num(2), mkLet(r, mkRef(num(5)),
      seq(y, mkAssign(var(r), plus(1)), mkApp(fn(y, mkDeref(var(r))), mkIf(lt(var(x), num(3)), three, num(0))))));
  const std::string plain = dumpProgram(*compileProgram(shortcuts, nullptr, CompileTuning{false}));
  for (const char* decision : {" direct", "-ready", "let-assign", "if-order"}) {
    EXPECT_NE(dumpProgram(*compileProgram(shortcuts)).find(decision), std::string::npos) << decision;
    EXPECT_EQ(plain.find(decision), std::string::npos) << decision << " in\n" << plain;
  }
  // (2+1)*(2+2) - (2+3)*2 + 5, the outer step taking the direct operand.
  EXPECT_EQ(evaluateToText(mkLet(x, num(2), add(three, num(5)))), "7");
}

// Every code kind, each made by a program of its own, gives the text that
// the same program gives with every node of its base kind.
TEST(Compile, EveryKindGivesThePlainStepsText) {
  const VarId x = 1, r = 2, f = 3, g = 4, y = 5, u = 6;
  // let x = 2 in let r = ref 5 in let f = fn y => y + 1 in let g = fn y => r in e
  auto program = [&](TermPtr e) {
    return mkLet(x, num(2), mkLet(r, mkRef(num(5)),
        mkLet(f, fn(y, add(var(y), num(1))), mkLet(g, fn(y, var(r)), std::move(e)))));
  };
  auto steps = [&](TermPtr e) { return mkLet(u, std::move(e), var(u)); };  // takes steps
  auto fx = [&] { return mkApp(var(f), var(x)); };                          // 3, takes steps as an operand
  auto gx = [&] { return mkApp(var(g), var(x)); };                          // r, takes steps
  struct KindCase {
    const char* kind;
    TermPtr e;
    const char* text;
  };
  const std::vector<KindCase> cases = {
      {"app", mkApp(steps(var(f)), steps(var(x))), "3"},
      {"app-ready-function", mkApp(var(f), steps(var(x))), "3"},
      {"app-ready-argument", mkApp(steps(var(f)), var(x)), "3"},
      {"app-ready", fx(), "3"},
      {"let", mkLet(y, fx(), var(y)), "3"},
      {"let-ready", mkLet(y, var(x), var(y)), "2"},
      {"let-assign", seq(y, mkAssign(var(r), var(x)), mkDeref(var(r))), "2"},
      {"if", mkIf(steps(lt(var(x), num(3))), num(1), fx()), "1"},
      {"if-ready", mkIf(eq(var(x), num(2)), var(x), num(0)), "2"},
      {"if-order", mkIf(lt(var(x), num(3)), steps(var(x)), num(0)), "2"},
      {"ref", mkDeref(mkRef(steps(var(x)))), "2"},
      {"ref-ready", mkDeref(mkRef(var(x))), "2"},
      {"deref", mkDeref(gx()), "5"},
      {"deref-ready", mkDeref(var(r)), "5"},
      {"assign", seq(y, mkAssign(gx(), fx()), mkDeref(var(r))), "3"},
      {"assign-ready-target", seq(y, mkAssign(var(r), fx()), mkDeref(var(r))), "3"},
      {"assign-ready-value", seq(y, mkAssign(gx(), var(x)), mkDeref(var(r))), "2"},
      {"assign-ready", eq(mkApp(fn(y, mkAssign(var(r), var(y))), var(x)), mkUnit()), "true"},
      {"operator", add(fx(), fx()), "6"},
      {"operator-ready-left", add(var(x), fx()), "5"},
      {"operator-ready-right", add(fx(), var(x)), "5"},
      {"operator-ready", add(var(x), num(1)), "3"},
      {"lambda", mkApp(mkApp(fn(y, fn(u, add(var(y), var(u)))), var(x)), num(3)), "5"},
  };
  for (const KindCase& c : cases) {
    const TermPtr t = program(c.e);
    const std::string dump = dumpProgram(*compileProgram(t));
    const std::string line = std::string("  ") + c.kind;
    bool made = false;
    for (std::size_t at = dump.find(line); at != std::string::npos; at = dump.find(line, at + 1)) {
      const char next = dump[at + line.size()];
      made = made || next == ' ' || next == '\n';
    }
    EXPECT_TRUE(made) << c.kind << " not made in\n" << dump;
    EXPECT_EQ(evaluate(t).text(), c.text) << c.kind;
    EXPECT_EQ(evaluate(t, nullptr, CompileTuning{false}).text(), c.text) << c.kind << ", plain steps";
  }
}

TEST(Primitives, Arithmetic) {
  using O = ArithOperator;
  expectCases({
      {"7/2", arith(O::Div, num(7), num(2)), "3"},
      {"7%2", arith(O::Mod, num(7), num(2)), "1"},
      {"-7/2", arith(O::Div, neg(7), num(2)), "~3"},
      {"-7%2", arith(O::Mod, neg(7), num(2)), "~1"},
      {"7/-2", arith(O::Div, num(7), neg(2)), "~3"},
      {"7%-2", arith(O::Mod, num(7), neg(2)), "1"},
      {"5/0", arith(O::Div, num(5), num(0)), "NaN"},
      {"5%0", arith(O::Mod, num(5), num(0)), "NaN"},
      {"NaN+1", add(arith(O::Div, num(1), num(0)), num(1)), "NaN"},
      {"max+1", add(maxInt(), num(1)), "NaN"},
      {"min", sub(sub(num(0), maxInt()), num(1)),
       "~19701003098197239606139520050071806902539869635232723333974146702122860885748605305707133127442457820403313995"
       "153408"},
      {"min-1", sub(sub(sub(num(0), maxInt()), num(1)), num(1)), "NaN"},
  });
}

TEST(Primitives, ComparisonsAndEqualityByKind) {
  using C = CompareOperator;
  const VarId x = 1, r = 2;
  TermPtr nan = arith(ArithOperator::Div, num(1), num(0));
  expectCases({
      {"1<2", cmp(C::Lt, num(1), num(2)), "true"},
      {"2<=2", cmp(C::Le, num(2), num(2)), "true"},
      {"2>2", cmp(C::Gt, num(2), num(2)), "false"},
      {"-1>=0", cmp(C::Ge, neg(1), num(0)), "false"},
      {"unit", eq(mkUnit(), mkUnit()), "true"},
      {"bools by truth", eq(boolean(2), boolean(1)), "true"},
      {"true=false", eq(boolean(1), boolean(0)), "false"},
      {"false=false", eq(boolean(0), boolean(0)), "true"},
      {"comparison result = true", eq(lt(num(1), num(2)), boolean(1)), "true"},
      {"ints", eq(num(3), sub(num(5), num(2))), "true"},
      {"same cell", mkLet(r, mkRef(num(1)), eq(var(r), var(r))), "true"},
      {"equal contents, different cells", eq(mkRef(num(1)), mkRef(num(1))), "false"},
      {"NaN = NaN", mkLet(x, nan, eq(var(x), var(x))), "false"},
      {"NaN < 0", mkLet(x, nan, lt(var(x), num(0))), "false"},
      {"NaN >= 0", mkLet(x, nan, cmp(C::Ge, var(x), num(0))), "false"},
      {"if on NaN = NaN", mkLet(x, nan, mkIf(eq(var(x), var(x)), num(1), num(2))), "2"},
  });
}

// ---------------------------------------------------------------- failures

TEST(Failures, InternalStatesKeepTheirMessages) {
  const VarId x = 1, r = 2;
  // Operands are given both as values read in place and as results of a
  // step (`1 + 1` and the like), which reach the check by different ways.
  TermPtr two = add(num(1), num(1));
  TermPtr yes = eq(num(1), num(1));
  struct FailCase {
    const char* name;
    TermPtr program;
    const char* message;
  } cases[] = {
      {"condition not bool", mkIf(num(1), num(1), num(2)), "Impossible!"},
      {"computed condition not bool", mkIf(two, num(1), num(2)), "Impossible!"},
      {"deref of a non-location", mkDeref(num(1)), "Impossible!"},
      {"deref of a computed non-location", mkDeref(two), "Impossible!"},
      {"assign to a non-location", mkAssign(num(1), num(2)), "Impossible!"},
      {"assign to a computed non-location", mkAssign(two, num(2)), "Impossible!"},
      {"arith left", add(boolean(1), num(1)), "Impossible!"},
      {"computed arith left", add(yes, num(1)), "Impossible!"},
      {"arith right", add(num(1), mkUnit()), "Impossible!"},
      {"computed arith right", add(num(1), yes), "Impossible!"},
      {"order operand", lt(mkUnit(), num(1)), "Impossible!"},
      {"computed order operand", lt(num(1), yes), "Impossible!"},
      {"equality across kinds", eq(num(1), boolean(1)), "Impossible!"},
      {"computed equality across kinds", eq(two, yes), "Impossible!"},
      {"equality of functions", eq(fn(x, var(x)), fn(x, var(x))), "Impossible!"},
      // Checked before the argument, which would fail differently.
      {"apply a non-function", mkApp(num(1), mkDeref(num(1))), "Impossible"},
      {"apply a computed non-function", mkApp(two, mkDeref(num(1))), "Impossible"},
      {"apply a stored non-function", mkLet(r, mkRef(num(1)), mkApp(mkDeref(var(r)), mkDeref(num(1)))), "Impossible"},
  };
  for (const FailCase& c : cases) {
    try {
      runTerm(c.program);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const Fail& e) {
      EXPECT_EQ(e.message, c.message) << c.name;
    }
  }
  // A variable no binder binds is refused when compiling, before any run.
  try {
    compileProgram(mkLet(x, num(1), var(7)));
    ADD_FAILURE() << "unbound variable compiled";
  } catch (const Fail& e) {
    EXPECT_EQ(e.message, "Impossible!");
  }
}

// No program can name a location, let alone one that was never allocated,
// so these runs plant them: cell(n) is an integer literal standing for
// location n, and runWithCells compiles the term and replaces each such
// constant by the location before running.
constexpr std::uint32_t kCellMark = 1000000;
TermPtr cell(std::int32_t n) { return num(kCellMark + 1 + static_cast<std::uint32_t>(n)); }
void runWithCells(const TermPtr& t) {
  std::unique_ptr<Program> program = compileProgram(t);
  int planted = 0;
  for (const std::unique_ptr<Code>& c : program->code) {
    if (c->kind != CodeKind::Const || c->constant->kind != ValueKind::Int) continue;
    const long long n = std::stoll(show(c->constant)) - (kCellMark + 1);
    if (n < -1) continue;
    c->constant = makeLoc(static_cast<std::int32_t>(n));
    ++planted;
  }
  ASSERT_GT(planted, 0) << "no cell planted";
  runProgram(*program);
}

TEST(Failures, MissingLocationsAndTheOrderOfFailures) {
  EXPECT_THROW(runWithCells(mkDeref(cell(3))), NotFound);
  EXPECT_THROW(runWithCells(mkAssign(cell(-1), num(1))), NotFound);
  // The then side fails first.
  EXPECT_THROW(runWithCells(mkIf(boolean(0), mkDeref(cell(3)), mkDeref(num(1)))), NotFound);
  EXPECT_THROW(runWithCells(mkIf(boolean(0), mkDeref(num(1)), mkDeref(cell(3)))), Fail);
  // Sides of different kinds join into a choice whatever the condition; a
  // step after it uses the alternative of the kind it needs, and fails when
  // there is none.
  for (std::uint32_t c : {0u, 1u}) {
    EXPECT_THROW(runWithCells(mkDeref(mkIf(boolean(c), cell(3), num(1)))), NotFound);
    EXPECT_THROW(runWithCells(mkDeref(mkIf(boolean(c), num(1), cell(3)))), NotFound);
    EXPECT_THROW(runTerm(mkDeref(mkIf(boolean(c), num(1), boolean(1)))), Fail);
    EXPECT_THROW(runWithCells(add(mkDeref(mkIf(boolean(c), mkIf(boolean(1), cell(3), num(1)), num(1))), num(1))),
                 NotFound);
  }
}

// ---------------------------------------------------------------- depth

TEST(Depth, DeepTermsStayOffTheNativeStack) {
  const int depth = 100000;
  // let x1 = (let x2 = (... 0 ...) in x2 + 1) in x1 + 1
  TermPtr lets = num(0);
  for (int i = 0; i < depth; ++i) lets = mkLet(10 + i, lets, add(var(10 + i), num(1)));
  EXPECT_EQ(evaluateToText(lets), std::to_string(depth));
  // 1 + (1 + (... + 1))
  TermPtr sum = num(1);
  for (int i = 1; i < depth; ++i) sum = add(num(1), sum);
  EXPECT_EQ(evaluateToText(sum), std::to_string(depth));
  // fn x1 => fn x2 => ... => x1: the innermost function captures through
  // every level.
  TermPtr lambdas = var(10);
  for (int i = depth - 1; i >= 0; --i) lambdas = fn(10 + i, lambdas);
  TermPtr applied = lambdas;
  for (int i = 0; i < depth; ++i) applied = mkApp(applied, num(static_cast<std::uint32_t>(i + 5)));
  EXPECT_EQ(evaluateToText(applied), "5");
  // if c1 then 1 else if c2 then 2 else ...: 100000 nested splits.
  TermPtr ifs = num(0);
  for (int i = depth; i >= 1; --i) ifs = mkIf(boolean(i == 77777 ? 1 : 0), num(static_cast<std::uint32_t>(i)), ifs);
  EXPECT_EQ(evaluateToText(ifs), "77777");
  // The same with two cells allocated on every then side and one at the
  // bottom: every join keeps one path, and the result chooses between two
  // cells.
  TermPtr refs = mkRef(num(0));
  for (int i = depth; i >= 1; --i) {
    refs = mkIf(boolean(i == 4242 ? 1 : 0), seq(5, mkRef(num(0)), mkRef(num(static_cast<std::uint32_t>(i)))), refs);
  }
  Evaluated e = evaluate(refs);
  EXPECT_EQ(e.text(), "ref 4242");
  EXPECT_EQ(alternativeCount(e.result.value), 2u);
}

// A function stored in a reference that calls itself through it.
TermPtr storedRecursion(bool growing) {
  const VarId r = 1, n = 2, u = 3;
  TermPtr call = mkApp(mkDeref(var(r)), sub(var(n), num(1)));
  TermPtr body = growing ? mkIf(eq(var(n), num(0)), num(0), add(num(1), call)) : call;
  return mkLet(r, mkRef(fn(n, var(n))), seq(u, mkAssign(var(r), fn(n, body)), mkApp(mkDeref(var(r)), num(3))));
}

TEST(WorkBudget, CutsEndlessRecursionAndIsOffByDefault) {
  // Off before anything sets it: a run of some 200000 steps completes.
  TermPtr sum = num(0);
  for (int i = 0; i < 50000; ++i) sum = add(sum, num(1));
  EXPECT_EQ(evaluateToText(sum), "50000");
  struct Reset {
    ~Reset() { setEvalWorkBudget(0); }
  } reset;
  // Tail recursion runs in constant space; only the budget stops it.
  setEvalWorkBudget(300000);
  EXPECT_THROW(runTerm(storedRecursion(false)), WorkBudgetExhausted);
  // The else side recurses for ever, deepening the stack far beyond what the
  // native stack could hold.
  setEvalWorkBudget(3000000);
  EXPECT_THROW(runTerm(storedRecursion(true)), WorkBudgetExhausted);
  // A program inside its budget finishes; the count starts afresh per run.
  setEvalWorkBudget(20);
  EXPECT_EQ(evaluateToText(mkApp(fn(1, add(var(1), num(1))), num(41))), "42");
  EXPECT_EQ(evaluateToText(mkApp(fn(1, add(var(1), num(1))), num(41))), "42");
  EXPECT_THROW(runTerm(sum), WorkBudgetExhausted);
  // 0 lifts the limit again.
  setEvalWorkBudget(0);
  EXPECT_EQ(evaluateToText(sum), "50000");
}

}  // namespace
}  // namespace varnel
