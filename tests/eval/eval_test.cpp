// Substitution, compilation and the evaluation rules on constructed terms.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "helpers.h"
#include "base/errors.h"

namespace varnel {
namespace {

using namespace varnel::testing;

constexpr std::int32_t kWidth = 56;

TermPtr neg(std::uint32_t n) { return sub(num(0), num(n)); }
TermPtr arith(ArithOperator op, TermPtr a, TermPtr b) { return mkArithOp(op, std::move(a), std::move(b)); }
TermPtr cmp(CompareOperator op, TermPtr a, TermPtr b) { return mkCompareOp(op, std::move(a), std::move(b)); }
// 2^383 - 1, built as (2^382 - 1) + 2^382.
TermPtr maxInt() {
  TermPtr p = num(1);
  for (int i = 0; i < 382; ++i) p = mul(p, num(2));
  return mkLet(900, p, add(sub(var(900), num(1)), var(900)));
}

// ---------------------------------------------------------------- subst

TEST(Subst, ReplacesFreeOccurrencesAndSharesTheRest) {
  TermPtr five = num(5);
  TermPtr untouched = add(num(1), var(2));
  TermPtr t = mkIf(eq(var(1), num(0)), untouched, mkRef(var(1)));
  TermPtr r = subst(t, five, 1);
  const auto& i = *r.as<If>();
  // The value is inserted itself, not a copy.
  EXPECT_EQ(i.condition.as<CompareOp>()->left, five);
  EXPECT_EQ(i.elseBranch.as<Ref>()->init, five);
  // A subtree without the variable is the very same node.
  EXPECT_EQ(i.thenBranch, untouched);
  // Nothing to replace: the whole term comes back.
  EXPECT_EQ(subst(t, five, 3), t);
}

TEST(Subst, StopsAtABinderOfTheSameVariable) {
  TermPtr five = num(5);
  // fn x => x + y, substituting for x: shadowed, unchanged.
  TermPtr shadowing = fn(1, add(var(1), var(2)));
  EXPECT_EQ(subst(shadowing, five, 1), shadowing);
  // ... and for y: replaced inside.
  TermPtr r = subst(shadowing, five, 2);
  EXPECT_EQ(r.as<Lambda>()->body.as<ArithOp>()->right, five);
  EXPECT_EQ(r.as<Lambda>()->param, 1);
  // let x = x in x: only the bound term sees the outer x.
  TermPtr body = var(1);
  TermPtr let = mkLet(1, var(1), body);
  TermPtr l = subst(let, five, 1);
  EXPECT_EQ(l.as<Let>()->bound, five);
  EXPECT_EQ(l.as<Let>()->body, body);
  // Coerce keeps its target type.
  TermPtr c = subst(mkCoerce(var(1), privateInt()), five, 1);
  EXPECT_EQ(c.as<Coerce>()->expr, five);
  EXPECT_EQ(c.as<Coerce>()->targetType, privateInt());
}

TEST(Subst, HandlesVeryDeepTerms) {
  const int depth = 200000;
  TermPtr t = var(1);
  for (int i = 0; i < depth; ++i) t = add(num(1), std::move(t));
  TermPtr r = subst(t, num(7), 1);
  EXPECT_EQ(evaluateToText(r), std::to_string(depth + 7));
}

// ---------------------------------------------------------------- eval

TEST(Compile, CoercionDisappearsAndBodiesWaitForTheirValue) {
  TermPtr five = num(5);
  Resolved r = evaluate(mkCoerce(five, privateInt()));
  EXPECT_EQ(r.value, five);
  // A free variable in a let body is not compiled yet...
  TermPtr bad = mkLet(1, num(1), var(2));
  ComputationPtr c = eval(bad, kWidth);
  ASSERT_TRUE(c);
  // ... but running the body compiles it and fails there.
  try {
    run(c, EvalState{});
    FAIL() << "expected Impossible!";
  } catch (const Fail& e) {
    EXPECT_EQ(e.message, "Impossible!");
  }
  try {
    eval(add(num(1), var(3)), kWidth);
    FAIL() << "expected Impossible!";
  } catch (const Fail& e) {
    EXPECT_EQ(e.message, "Impossible!");
  }
}

// ---------------------------------------------------------------- rules

struct Case {
  const char* name;
  TermPtr program;
  const char* expected;
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(evaluateToText(c.program), c.expected) << c.name;
}

TEST(Rules, ValuesLetsFunctionsAndReferences) {
  const VarId r = 1, x = 2, f = 3, u = 4, u2 = 5;
  expectCases({
      {"let substitutes", mkLet(x, num(20), add(var(x), var(x))), "40"},
      {"application", mkApp(fn(x, mul(var(x), num(3))), num(4)), "12"},
      {"fresh copy of the body per call",
       mkLet(f, fn(x, add(var(x), num(1))), add(mul(mkApp(var(f), num(1)), num(10)), mkApp(var(f), num(2)))),
       "23"},
      {"curried", mkApp(mkApp(fn(x, fn(u, sub(var(x), var(u)))), num(10)), num(3)), "7"},
      {"assign then deref",
       mkLet(r, mkRef(num(1)), seq(u, mkAssign(var(r), num(2)), mkDeref(var(r)))), "2"},
      {"assign yields unit", mkLet(r, mkRef(num(1)), mkAssign(var(r), num(2))), "()"},
      {"nested references render", mkRef(mkRef(num(5))), "ref ref 5"},
      {"reference to a function", mkRef(fn(x, var(x))), "ref fn"},
      {"typical run",
       mkLet(r, mkRef(num(1)), seq(u, mkAssign(var(r), add(mkDeref(var(r)), num(41))), mkDeref(var(r)))),
       "42"},
      {"operand unchanged by arithmetic", mkLet(x, num(5), seq(u, add(var(x), num(1)), var(x))), "5"},
      {"shadowing lambda value",
       // (fn x => fn x => x) 1 2: the inner x is the inner argument.
       mkApp(mkApp(fn(x, fn(x, var(x))), num(1)), num(2)), "2"},
      {"sequence of two lets", seq(u, num(1), seq(u2, num(2), num(3))), "3"},
  });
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
  });
}

TEST(Rules, BothSidesRunAndTheConditionSelects) {
  const VarId r = 1, u = 2;
  auto program = [&](std::uint32_t cond) {
    return mkLet(r, mkRef(num(0)),
                 seq(u, mkIf(boolean(cond), mkAssign(var(r), num(1)), mkUnit()), mkDeref(var(r))));
  };
  EXPECT_EQ(evaluateToText(program(1)), "1");
  EXPECT_EQ(evaluateToText(program(0)), "0");
  EXPECT_EQ(evaluateToText(program(0x80000000u)), "1");
  // Each path has its own store: the tree holds both results.
  OutcomePtr o = runTerm(program(1));
  ASSERT_EQ(o->kind, OutcomeKind::Branch);
  const auto& b = static_cast<const Branch&>(*o);
  EXPECT_EQ(b.selector, 1u);
  ASSERT_EQ(b.whenTrue->kind, OutcomeKind::Leaf);
  ASSERT_EQ(b.whenFalse->kind, OutcomeKind::Leaf);
  EXPECT_EQ(show(static_cast<const Leaf&>(*b.whenTrue).value, EvalState{}), "1");
  EXPECT_EQ(show(static_cast<const Leaf&>(*b.whenFalse).value, EvalState{}), "0");
  // A Ref on each side is location 0 on both paths, each with its value.
  OutcomePtr refs = runTerm(mkIf(boolean(0), mkRef(num(10)), mkRef(num(20))));
  const auto& rb = static_cast<const Branch&>(*refs);
  const auto& t = static_cast<const Leaf&>(*rb.whenTrue);
  const auto& e = static_cast<const Leaf&>(*rb.whenFalse);
  EXPECT_EQ(t.value.as<Loc>()->location, 0);
  EXPECT_EQ(e.value.as<Loc>()->location, 0);
  EXPECT_EQ(show(t.value, t.state()), "ref 10");
  EXPECT_EQ(show(e.value, e.state()), "ref 20");
  // The untaken side still runs: its failure ends evaluation.
  EXPECT_THROW(runTerm(mkIf(boolean(1), num(1), mkDeref(num(3)))), Fail);
}

TEST(Rules, SequentialConditionsMultiplyPaths) {
  // k ifs in a row, each adding 2^i to a counter when its condition holds:
  // 2^k leaves, and resolution picks the one the payloads spell.
  const int k = 10;
  const VarId r = 1;
  const std::uint32_t pattern = 0b1011001110;
  TermPtr body = mkDeref(var(r));
  for (int i = k - 1; i >= 0; --i) {
    TermPtr bump = mkAssign(var(r), add(mkDeref(var(r)), num(1u << i)));
    body = seq(100 + i, mkIf(boolean((pattern >> i) & 1u), bump, mkUnit()), body);
  }
  TermPtr program = mkLet(r, mkRef(num(0)), body);
  EXPECT_EQ(evaluateToText(program), std::to_string(pattern));
  // Count the leaves.
  OutcomePtr keep = runTerm(program);
  std::vector<const Outcome*> todo{keep.get()};
  int leaves = 0;
  while (!todo.empty()) {
    const Outcome* o = todo.back();
    todo.pop_back();
    if (o->kind == OutcomeKind::Leaf) {
      ++leaves;
    } else {
      todo.push_back(static_cast<const Branch*>(o)->whenFalse.get());
      todo.push_back(static_cast<const Branch*>(o)->whenTrue.get());
    }
  }
  EXPECT_EQ(leaves, 1 << k);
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
       "~19701003098197239606139520050071806902539869635232723333974146702122860885748605305707133127442457820403313995153408"},
      {"min-1", sub(sub(sub(num(0), maxInt()), num(1)), num(1)), "NaN"},
  });
}

TEST(Primitives, ResultIsAFreshBufferAndOperandsStay) {
  TermPtr five = num(5);
  TermPtr zero = num(0);
  Resolved r = evaluate(add(five, zero));
  EXPECT_NE(r.value, five);
  EXPECT_EQ(show(five, EvalState{}), "5");
  EXPECT_EQ(show(r.value, EvalState{}), "5");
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

TEST(Failures, InternalStatesAndTheirMessages) {
  const VarId x = 1;
  struct FailCase {
    const char* name;
    TermPtr program;
    const char* message;
  } cases[] = {
      {"condition not bool", mkIf(num(1), num(1), num(2)), "Impossible!"},
      {"deref of a non-location", mkDeref(num(1)), "Impossible!"},
      {"assign to a non-location", mkAssign(num(1), num(2)), "Impossible!"},
      {"arith left", add(boolean(1), num(1)), "Impossible!"},
      {"arith right", add(num(1), mkUnit()), "Impossible!"},
      {"order operand", lt(mkUnit(), num(1)), "Impossible!"},
      {"equality across kinds", eq(num(1), boolean(1)), "Impossible!"},
      {"equality of functions", eq(fn(x, var(x)), fn(x, var(x))), "Impossible!"},
      // Checked before the argument, which would fail differently.
      {"apply a non-function", mkApp(num(1), mkDeref(num(1))), "Impossible"},
      {"variable reached", mkLet(x, num(1), var(7)), "Impossible!"},
  };
  for (const FailCase& c : cases) {
    try {
      runTerm(c.program);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const Fail& e) {
      EXPECT_EQ(e.message, c.message) << c.name;
    }
  }
}

TEST(Failures, MissingLocationsAndExhaustedCounter) {
  EXPECT_THROW(runTerm(mkDeref(mkLoc(3))), NotFound);
  EXPECT_THROW(runTerm(mkRef(num(1)), EvalState{INT_MAX, nullptr}), Overflow);
  // The then side fails first.
  EXPECT_THROW(runTerm(mkIf(boolean(0), mkDeref(mkLoc(3)), mkDeref(num(1)))), NotFound);
  EXPECT_THROW(runTerm(mkIf(boolean(0), mkDeref(num(1)), mkDeref(mkLoc(3)))), Fail);
  // A step after the `if` runs on the then side's leaves first.
  EXPECT_THROW(runTerm(mkDeref(mkIf(boolean(0), mkLoc(3), num(1)))), NotFound);
  EXPECT_THROW(runTerm(mkDeref(mkIf(boolean(1), num(1), mkLoc(3)))), Fail);
  EXPECT_THROW(runTerm(add(mkDeref(mkIf(boolean(0), mkIf(boolean(1), mkLoc(3), num(1)), num(1))), num(1))),
               NotFound);
}

// ---------------------------------------------------------------- depth

TEST(Depth, DeepTermsAndTreesStayOffTheNativeStack) {
  const int depth = 100000;
  // let x1 = (let x2 = (... 1 ...) in x2 + 1) in x1 + 1
  TermPtr lets = num(0);
  for (int i = 0; i < depth; ++i) lets = mkLet(10 + i, lets, add(var(10 + i), num(1)));
  EXPECT_EQ(evaluateToText(lets), std::to_string(depth));
  // 1 + (1 + (... + 1))
  TermPtr sum = num(1);
  for (int i = 1; i < depth; ++i) sum = add(num(1), sum);
  EXPECT_EQ(evaluateToText(sum), std::to_string(depth));
  // if c1 then 1 else if c2 then 2 else ...: an outcome tree 100000 deep.
  TermPtr ifs = num(0);
  for (int i = depth; i >= 1; --i)
    ifs = mkIf(boolean(i == 77777 ? 1 : 0), num(static_cast<std::uint32_t>(i)), ifs);
  EXPECT_EQ(evaluateToText(ifs), "77777");
}

// A function stored in a reference that calls itself through it.
TermPtr storedRecursion(bool growing) {
  const VarId r = 1, n = 2, u = 3;
  TermPtr call = mkApp(mkDeref(var(r)), sub(var(n), num(1)));
  TermPtr body = growing ? mkIf(eq(var(n), num(0)), num(0), add(num(1), call)) : call;
  return mkLet(r, mkRef(fn(n, var(n))), seq(u, mkAssign(var(r), fn(n, body)), mkApp(mkDeref(var(r)), num(3))));
}

TEST(WorkBudget, CutsEndlessRecursionAndIsOffByDefault) {
  struct Reset {
    ~Reset() { setEvalWorkBudget(0); }
  } reset;
  // Tail recursion runs in constant space; only the budget stops it.
  setEvalWorkBudget(300000);
  EXPECT_THROW(runTerm(storedRecursion(false)), WorkBudgetExhausted);
  // The else side recurses for ever, deepening the stack and the tree.
  setEvalWorkBudget(3000000);
  EXPECT_THROW(runTerm(storedRecursion(true)), WorkBudgetExhausted);
  // A program inside its budget finishes; the count starts afresh per run.
  setEvalWorkBudget(2000);
  EXPECT_EQ(evaluateToText(mkApp(fn(1, add(var(1), num(1))), num(41))), "42");
  EXPECT_EQ(evaluateToText(mkApp(fn(1, add(var(1), num(1))), num(41))), "42");
  // 0 lifts the limit: a run far longer than the last budget completes.
  setEvalWorkBudget(0);
  TermPtr sum = num(0);
  for (int i = 0; i < 5000; ++i) sum = add(sum, num(1));
  EXPECT_EQ(evaluateToText(sum), "5000");
}

}  // namespace
}  // namespace varnel
