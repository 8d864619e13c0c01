// The machine against a direct reading of the rules.
//
// The reference below evaluates terms recursively, exactly as the rules are
// stated: bindOutcome as a recursion (whenTrue first), `if` running both
// sides from one state, bodies substituted and checked for free variables
// when reached. Random programs, mostly well-kinded and sometimes not, must
// give the same outcome tree (shape, selectors, leaf values and stores) or
// the same first failure from both.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "helpers.h"
#include "base/errors.h"

namespace varnel {
namespace {

using namespace varnel::testing;

// Calls bigintInitConstants once during static initialisation; the test asserts this flag before
// any bigint arithmetic runs.
const bool constantsReady = (bigintInitConstants(), true);

// ------------------------------------------------------------ reference

[[noreturn]] void bang() { throw Fail{"Impossible!"}; }

// What compilation rejects: a variable in a position evaluated in place.
void refCompileCheck(const Term& t) {
  // Lambda bodies and Let bodies are not entered: refBody checks them only after substitution,
  // when evaluation reaches them, so a variable there fails at that point rather than up front.
  // Every other child is evaluated in place, and a Var there fails at once.
  switch (t.kind) {
    case TermKind::Unit:
    case TermKind::BoolLit:
    case TermKind::IntLit:
    case TermKind::Loc:
    case TermKind::Lambda:
      return;
    case TermKind::Var:
      bang();
    case TermKind::Coerce:
      return refCompileCheck(*static_cast<const Coerce&>(t).expr);
    case TermKind::Let:
      return refCompileCheck(*static_cast<const Let&>(t).bound);
    case TermKind::App:
      refCompileCheck(*static_cast<const App&>(t).function);
      return refCompileCheck(*static_cast<const App&>(t).argument);
    case TermKind::If:
      refCompileCheck(*static_cast<const If&>(t).condition);
      refCompileCheck(*static_cast<const If&>(t).thenBranch);
      return refCompileCheck(*static_cast<const If&>(t).elseBranch);
    case TermKind::Ref:
      return refCompileCheck(*static_cast<const Ref&>(t).init);
    case TermKind::Deref:
      return refCompileCheck(*static_cast<const Deref&>(t).target);
    case TermKind::Assign:
      refCompileCheck(*static_cast<const Assign&>(t).target);
      return refCompileCheck(*static_cast<const Assign&>(t).newValue);
    case TermKind::ArithOp:
      refCompileCheck(*static_cast<const ArithOp&>(t).left);
      return refCompileCheck(*static_cast<const ArithOp&>(t).right);
    case TermKind::CompareOp:
      refCompileCheck(*static_cast<const CompareOp&>(t).left);
      return refCompileCheck(*static_cast<const CompareOp&>(t).right);
  }
}

// Plain recursive substitution, stopping at a binder of the same variable.
TermPtr refSubst(const TermPtr& t, const TermPtr& v, VarId x) {
  // Unlike subst, every non-leaf node is rebuilt even when nothing changes; the test compares
  // rendered text, so the extra copies make no difference.
  switch (t->kind) {
    case TermKind::Unit:
    case TermKind::BoolLit:
    case TermKind::IntLit:
    case TermKind::Loc:
      return t;
    case TermKind::Var:
      return t.as<Var>()->id == x ? v : t;
    case TermKind::Lambda: {
      auto l = t.as<Lambda>();
      return l->param == x ? t : mkLambda(l->param, l->paramType, refSubst(l->body, v, x));
    }
    case TermKind::Let: {
      auto l = t.as<Let>();
      // A Let binding the same variable gets the value in its bound term only; its body stays
      // shadowed.
      return mkLet(l->var, refSubst(l->bound, v, x), l->var == x ? l->body : refSubst(l->body, v, x));
    }
    case TermKind::App:
      return mkApp(refSubst(t.as<App>()->function, v, x), refSubst(t.as<App>()->argument, v, x));
    case TermKind::If: {
      auto i = t.as<If>();
      return mkIf(refSubst(i->condition, v, x), refSubst(i->thenBranch, v, x), refSubst(i->elseBranch, v, x));
    }
    case TermKind::Ref:
      return mkRef(refSubst(t.as<Ref>()->init, v, x));
    case TermKind::Deref:
      return mkDeref(refSubst(t.as<Deref>()->target, v, x));
    case TermKind::Assign:
      return mkAssign(refSubst(t.as<Assign>()->target, v, x), refSubst(t.as<Assign>()->newValue, v, x));
    case TermKind::ArithOp: {
      auto a = t.as<ArithOp>();
      return mkArithOp(a->op, refSubst(a->left, v, x), refSubst(a->right, v, x));
    }
    case TermKind::CompareOp: {
      auto c = t.as<CompareOp>();
      return mkCompareOp(c->op, refSubst(c->left, v, x), refSubst(c->right, v, x));
    }
    case TermKind::Coerce:
      return mkCoerce(refSubst(t.as<Coerce>()->expr, v, x), t.as<Coerce>()->targetType);
  }
  return t;
}

using Cont = std::function<OutcomePtr(const TermPtr&, const EvalState&)>;

// Recurses into whenTrue before whenFalse, matching the machine's order, so when the continuation
// throws on both sides the whenTrue failure is the one reported. The Branch constructor takes
// whenFalse first, hence (selector, e, t).
OutcomePtr refBind(const OutcomePtr& o, const Cont& k) {
  if (o->kind == OutcomeKind::Leaf) {
    const auto& l = static_cast<const Leaf&>(*o);
    return k(l.value, l.state());
  }
  const auto& b = static_cast<const Branch&>(*o);
  OutcomePtr t = refBind(b.whenTrue, k);
  OutcomePtr e = refBind(b.whenFalse, k);
  return OutcomePtr(new Branch(b.selector, e, t));
}

const IntLit& intOf(const TermPtr& v) {
  if (v->kind != TermKind::IntLit) bang();
  return *v.as<IntLit>().get();
}

OutcomePtr refRun(const TermPtr& t, const EvalState& s);

// Checking after substitution catches a variable that substitution left free, at the moment the
// body is reached, as the rules state.
OutcomePtr refBody(const TermPtr& body, const EvalState& s) {
  refCompileCheck(*body);
  return refRun(body, s);
}

OutcomePtr refRun(const TermPtr& t, const EvalState& s) {
  switch (t->kind) {
    case TermKind::Unit:
    case TermKind::BoolLit:
    case TermKind::IntLit:
    case TermKind::Loc:
    case TermKind::Lambda:
      // A Lambda is a value: its body is not evaluated until it is applied.
      return pure(t, s);
    case TermKind::Var:
      bang();
    case TermKind::Coerce:
      return refRun(t.as<Coerce>()->expr, s);
    case TermKind::Let: {
      auto l = t.as<Let>();
      // Each leaf of the bound term's outcome substitutes its own value and continues in its own
      // state, so the body may run once per path.
      return refBind(refRun(l->bound, s),
                     [&](const TermPtr& v, const EvalState& s1) { return refBody(refSubst(l->body, v, l->var), s1); });
    }
    case TermKind::App: {
      auto a = t.as<App>();
      return refBind(refRun(a->function, s), [&](const TermPtr& f, const EvalState& s1) {
        // The function is evaluated and checked before the argument runs, so a non-function fails
        // before any effect or failure of the argument.
        if (f->kind != TermKind::Lambda) throw Fail{"Impossible"};
        auto l = f.as<Lambda>();
        return refBind(refRun(a->argument, s1), [&](const TermPtr& w, const EvalState& s2) {
          return refBody(refSubst(l->body, w, l->param), s2);
        });
      });
    }
    case TermKind::If: {
      auto i = t.as<If>();
      // Both sides start from the same state s1 and never see each other's writes; the then side
      // runs first, so its failure wins. The condition's payload becomes the selector as it is.
      return refBind(refRun(i->condition, s), [&](const TermPtr& c, const EvalState& s1) {
        if (c->kind != TermKind::BoolLit) bang();
        OutcomePtr th = refRun(i->thenBranch, s1);
        OutcomePtr el = refRun(i->elseBranch, s1);
        return OutcomePtr(new Branch(c.as<BoolLit>()->value, el, th));
      });
    }
    case TermKind::Ref:
      return refBind(refRun(t.as<Ref>()->init, s), [](const TermPtr& v, const EvalState& s1) {
        Allocation a = allocateLocation(s1, v);
        return pure(a.location, a.state);
      });
    case TermKind::Deref:
      return refBind(refRun(t.as<Deref>()->target, s), [](const TermPtr& v, const EvalState& s1) {
        if (v->kind != TermKind::Loc) bang();
        return pure(lookupLocation(s1, v.as<Loc>()->location), s1);
      });
    case TermKind::Assign: {
      auto a = t.as<Assign>();
      return refBind(refRun(a->target, s), [&](const TermPtr& r, const EvalState& s1) {
        if (r->kind != TermKind::Loc) bang();
        return refBind(refRun(a->newValue, s1), [&](const TermPtr& v, const EvalState& s2) {
          return pure(mkUnit(), updateLocation(s2, r.as<Loc>()->location, v));
        });
      });
    }
    case TermKind::ArithOp: {
      auto a = t.as<ArithOp>();
      return refBind(refRun(a->left, s), [&](const TermPtr& l, const EvalState& s1) {
        // Checked before the right operand runs, so a non-integer left operand fails before
        // anything the right side does; the returned reference is discarded.
        intOf(l);
        return refBind(refRun(a->right, s1), [&](const TermPtr& r, const EvalState& s2) {
          // Zeroed, then set up by bigint_init before the operation writes its result into it.
          std::uint32_t d[BIGINT_WORDS] = {};
          bigint_init(d);
          const IntLit& x = intOf(l);
          const IntLit& y = intOf(r);
          switch (a->op) {
            case ArithOperator::Add: bigint_add(d, x.value, y.value); break;
            case ArithOperator::Sub: bigint_sub(d, x.value, y.value); break;
            case ArithOperator::Mul: bigint_mul(d, x.value, y.value); break;
            case ArithOperator::Div: bigint_quot(d, x.value, y.value); break;
            case ArithOperator::Mod: bigint_rem(d, x.value, y.value); break;
          }
          return pure(mkIntLit(d), s2);
        });
      });
    }
    case TermKind::CompareOp: {
      auto c = t.as<CompareOp>();
      return refBind(refRun(c->left, s), [&](const TermPtr& l, const EvalState& s1) {
        // Only the ordering operators need an integer left operand this early; Eq accepts any kind
        // and checks kinds once both sides are known.
        if (c->op != CompareOperator::Eq) intOf(l);
        return refBind(refRun(c->right, s1), [&](const TermPtr& r, const EvalState& s2) {
          bool result = false;
          if (c->op == CompareOperator::Eq) {
            // Equality needs both sides of one kind; a Lambda on both sides reaches the final else
            // and fails.
            if (l->kind != r->kind) bang();
            if (l->kind == TermKind::Unit) {
              result = true;
            } else if (l->kind == TermKind::BoolLit) {
              // Booleans compare by truth, not by payload word, so any two nonzero payloads are
              // equal.
              result = (l.as<BoolLit>()->value != 0) == (r.as<BoolLit>()->value != 0);
            } else if (l->kind == TermKind::Loc) {
              result = l.as<Loc>()->location == r.as<Loc>()->location;
            } else if (l->kind == TermKind::IntLit) {
              result = bigint_eq(intOf(l).value, intOf(r).value) == 1;
            } else {
              bang();
            }
          } else {
            const auto* x = intOf(l).value;
            const auto* y = intOf(r).value;
            switch (c->op) {
              case CompareOperator::Lt: result = bigint_lt(x, y); break;
              case CompareOperator::Le: result = bigint_le(x, y); break;
              case CompareOperator::Gt: result = bigint_gt(x, y); break;
              case CompareOperator::Ge: result = bigint_ge(x, y); break;
              case CompareOperator::Eq: break;
            }
          }
          return pure(mkBoolLit(result ? 1 : 0), s2);
        });
      });
    }
  }
  // A kind matched by no case above also fails here.
  bang();
}

// ------------------------------------------------------------ rendering

std::string valueText(const TermPtr& v, const EvalState& s, int fuel = 8) {
  // A location prints its number and then, while fuel lasts, the value it holds; fuel bounds
  // chains of locations stored in locations, and a location with no stored value prints missing
  // instead of throwing.
  if (v->kind == TermKind::Loc) {
    std::string out = "loc";
    out += std::to_string(v.as<Loc>()->location);
    if (fuel == 0) return out;
    out += "->";
    try {
      out += valueText(lookupLocation(s, v.as<Loc>()->location), s, fuel - 1);
    } catch (const NotFound&) {
      out += "missing";
    }
    return out;
  }
  // Any nonzero payload prints as true, matching the truth-based comparison above.
  if (v->kind == TermKind::BoolLit) return v.as<BoolLit>()->value ? "true" : "false";
  return show(v, s);
}

std::string outcomeText(const OutcomePtr& o) {
  if (o->kind == OutcomeKind::Branch) {
    const auto& b = static_cast<const Branch&>(*o);
    // B1 or B0 records only whether the selector is nonzero; whenFalse is printed before whenTrue.
    std::string out = b.selector != 0 ? "B1(" : "B0(";
    out += outcomeText(b.whenFalse);
    out += ",";
    out += outcomeText(b.whenTrue);
    out += ")";
    return out;
  }
  const auto& l = static_cast<const Leaf&>(*o);
  EvalState s = l.state();
  // A leaf prints as its value, @, the counter, then each cell from 0 to counter - 1 with fuel 1,
  // so two leaves match only when their values and allocated stores render alike; a cell written
  // past the counter is not listed.
  std::string out = valueText(l.value, s);
  out += "@";
  out += std::to_string(s.nextLocation);
  out += "[";
  for (std::int32_t i = 0; i < s.nextLocation; ++i) {
    out += valueText(mkLoc(i), s, 1);
    out += ";";
  }
  out += "]";
  return out;
}

// Turns either an outcome or one of the three expected failures into one string, so the reference
// and the machine are compared with a single equality; any other exception escapes and fails the
// test.
template <class F>
std::string attempt(F&& f) {
  try {
    return outcomeText(f());
  } catch (const Fail& e) {
    return "Fail:" + e.message;
  } catch (const NotFound&) {
    return "NotFound";
  } catch (const Overflow&) {
    return "Overflow";
  }
}

// ------------------------------------------------------------ generator

enum class Ty { Int, Bool, Unit, RefInt, Fun };

// Builds random typed programs by recursion with a shrinking depth, keeping the in-scope binders
// and their types so that variables are mostly used at their own type.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  // Resets the scope and the binder counter for each program, numbering binders from 1 so none is
  // negative and none can be read as a location.
  TermPtr program() {
    scope_.clear();
    next_ = 1;
    return term(Ty::Int, 5);
  }

 private:
  unsigned pick(unsigned n) { return rng_() % n; }

  TermPtr variable(Ty t) {
    std::vector<VarId> found;
    for (const auto& [id, ty] : scope_)
      if (ty == t) found.push_back(id);
    // Null when no variable of that type is in scope; the caller then builds a literal instead.
    if (found.empty()) return nullptr;
    return var(found[pick(static_cast<unsigned>(found.size()))]);
  }

  TermPtr bind(Ty boundType, int depth, Ty resultType) {
    // The bound term is generated before x enters scope, so it cannot mention x.
    TermPtr bound = term(boundType, depth - 1);
    const VarId x = next_++;
    scope_.push_back({x, boundType});
    TermPtr body = term(resultType, depth - 1);
    scope_.pop_back();
    return mkLet(x, bound, body);
  }

  TermPtr term(Ty t, int depth) {
    // Now and then a term of some other kind: the machine must fail the same way.
    if (pick(40) == 0) t = static_cast<Ty>(pick(5));
    // A leaf comes at depth 0 or with chance 1/5; half of those try a variable of the wanted type
    // first.
    if (depth <= 0 || pick(5) == 0) {
      if (pick(2) == 0)
        if (TermPtr v = variable(t)) return v;
      switch (t) {
        case Ty::Int: return num(pick(6));
        case Ty::Bool: return boolean(pick(3));
        case Ty::Unit: return mkUnit();
        // A bare location exists on some paths only: NotFound elsewhere.
        case Ty::RefInt: return pick(4) == 0 ? mkLoc(static_cast<std::int32_t>(pick(3))) : mkRef(num(pick(6)));
        case Ty::Fun: return lambda(0);
      }
    }
    // any is the type of a let's bound term, chosen independently of the wanted type.
    const Ty any = static_cast<Ty>(pick(5));
    // Three cases in four build a let, an if or a coerce of the wanted type; the rest fall through
    // to the type-specific forms below.
    switch (pick(4)) {
      case 0: return bind(any, depth, t);
      case 1: return mkIf(term(Ty::Bool, depth - 1), term(t, depth - 1), term(t, depth - 1));
      case 2: return mkCoerce(term(t, depth - 1), publicInt());
      default: break;
    }
    switch (t) {
      case Ty::Int:
        switch (pick(3)) {
          case 0: return mkArithOp(static_cast<ArithOperator>(pick(5)), term(Ty::Int, depth - 1), term(Ty::Int, depth - 1));
          case 1: return mkDeref(term(Ty::RefInt, depth - 1));
          default: return mkApp(term(Ty::Fun, depth - 1), term(Ty::Int, depth - 1));
        }
      case Ty::Bool: {
        const auto op = static_cast<CompareOperator>(pick(5));
        if (op != CompareOperator::Eq) return mkCompareOp(op, term(Ty::Int, depth - 1), term(Ty::Int, depth - 1));
        // Eq picks one kind for both sides and never Fun, so function equality arises only through
        // the random type switch.
        const Ty k = std::vector<Ty>{Ty::Int, Ty::Bool, Ty::Unit, Ty::RefInt}[pick(4)];
        return eq(term(k, depth - 1), term(k, depth - 1));
      }
      case Ty::Unit:
        return mkAssign(term(Ty::RefInt, depth - 1), term(Ty::Int, depth - 1));
      case Ty::RefInt:
        return mkRef(term(Ty::Int, depth - 1));
      case Ty::Fun:
        return lambda(depth - 1);
    }
    return mkUnit();
  }

  TermPtr lambda(int depth) {
    const VarId x = next_++;
    // Every generated function takes and returns an Int, which is what Ty::Fun stands for in this
    // generator.
    scope_.push_back({x, Ty::Int});
    TermPtr body = term(Ty::Int, depth);
    scope_.pop_back();
    return fn(x, body);
  }

  std::mt19937 rng_;
  std::vector<std::pair<VarId, Ty>> scope_;
  VarId next_ = 1;
};

TEST(Reference, MachineAgreesWithTheRulesOnRandomPrograms) {
  ASSERT_TRUE(constantsReady);
  // A fixed seed makes every run test the same 3000 programs, so a reported program index can be
  // reproduced.
  Generator gen(2024);
  int branched = 0, failed = 0, notFound = 0;
  for (int i = 0; i < 3000; ++i) {
    TermPtr p = gen.program();
    const std::string expected = attempt([&] {
      refCompileCheck(*p);
      return refRun(p, EvalState{});
    });
    // runTerm is the machine under test; the reference above checks compilation first and then
    // evaluates from the empty state.
    const std::string actual = attempt([&] { return runTerm(p); });
    ASSERT_EQ(actual, expected) << "program " << i;
    branched += expected.find("B") != std::string::npos;
    failed += expected.rfind("Fail", 0) == 0;
    notFound += expected == "NotFound";
  }
  // The sample must exercise both trees and failures to mean anything.
  EXPECT_GT(branched, 300);
  EXPECT_GT(failed, 100);
  EXPECT_GT(notFound, 50);
  // Most programs must still succeed, so agreement is checked on real outcome trees and not only
  // on failures.
  EXPECT_LT(failed + notFound, 2000);
}

}  // namespace
}  // namespace varnel
