// The term checker on constructed terms: every rule, its order of sub-terms
// and checks, every message, and the secret-condition discipline (write
// labels, function effects, raised results).
#include "check/check.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "bigint/bigint.h"
#include "front/front.h"

namespace varnel {
namespace {

// The type `text` writes, built by the front end's type parser exactly as
// for a type written in a program.
TyconPtr ty(std::string_view text) {
  // A type text the parser rejects comes back as a null pointer; throwing here makes a mistyped
  // type in a table fail loudly instead of passing a null type into a term constructor.
  TyconPtr t = parseTypeText(text);
  if (!t) throw std::invalid_argument("not a type expression: " + std::string(text));
  return t;
}

// Variable numbers: flag as the driver binds it, then the test's own names.
enum : VarId { kFlag = 0, X, Y, R, A, B, P, Q, F, G, H };
// Starts well above the enum's numbers, so the unused binder a sequence introduces never shadows a
// name a test reads. It is mutable state shared by every test in the binary, and each seq call
// takes the next number.
VarId nextFresh = 1000;  // for sequences, as the parser draws them

// The buffer is initialised first (bigint_init) and then overwritten with n by bigint_set_word
// before the literal term is built from it.
TermPtr I(std::uint32_t n) {
  std::uint32_t b[BIGINT_WORDS];
  bigint_init(b);
  bigint_set_word(b, n);
  return mkIntLit(b);
}
// Boolean literals are words: 1 for true, 0 for false.
TermPtr T() { return mkBoolLit(1); }
TermPtr Fl() { return mkBoolLit(0); }
TermPtr U() { return mkUnit(); }
TermPtr v(VarId id) { return mkVar(id); }
TermPtr flag() { return mkVar(kFlag); }
TermPtr fn(VarId x, const char* type, TermPtr body) { return mkLambda(x, ty(type), std::move(body)); }
TermPtr app(TermPtr f, TermPtr a) { return mkApp(std::move(f), std::move(a)); }
TermPtr let(VarId x, TermPtr b, TermPtr e) { return mkLet(x, std::move(b), std::move(e)); }
// A sequence is a let whose fresh binder the second part never reads. The first part is still
// checked, and its errors and writes still count, but the result takes the second part's type.
TermPtr seq(TermPtr a, TermPtr b) { return mkLet(nextFresh++, std::move(a), std::move(b)); }
TermPtr iff(TermPtr c, TermPtr t, TermPtr e) { return mkIf(std::move(c), std::move(t), std::move(e)); }
TermPtr ref(TermPtr e) { return mkRef(std::move(e)); }
TermPtr deref(TermPtr e) { return mkDeref(std::move(e)); }
TermPtr assign(TermPtr t, TermPtr e) { return mkAssign(std::move(t), std::move(e)); }
TermPtr arith(ArithOperator op, TermPtr l, TermPtr r) { return mkArithOp(op, std::move(l), std::move(r)); }
TermPtr add(TermPtr l, TermPtr r) { return arith(ArithOperator::Add, std::move(l), std::move(r)); }
TermPtr cmp(CompareOperator op, TermPtr l, TermPtr r) { return mkCompareOp(op, std::move(l), std::move(r)); }
TermPtr eq(TermPtr l, TermPtr r) { return cmp(CompareOperator::Eq, std::move(l), std::move(r)); }
TermPtr coerce(TermPtr e, const char* type) { return mkCoerce(std::move(e), ty(type)); }

// flag is private int and 0 is public, and the "= secret" row shows their comparison is private
// bool. This is the secret condition used by every secret-if case.
TermPtr flag0() { return eq(flag(), I(0)); }
// Binds R to a new public ref(int) cell. Writes to R are therefore writes to a public reference,
// which a secret branch must not make.
TermPtr withR(TermPtr body) { return let(R, ref(I(0)), std::move(body)); }
// The pure function (int -> int): its body writes nothing, so the effect inferred for the literal
// is Private, as the WriteLabel test shows for literals.
TermPtr ident() { return fn(X, "int", v(X)); }

// The outcome as one string: the rendered type, or the error kind and text.
std::string check(const TermPtr& program) {
  // Binds kFlag to 42 raised to private int around the program, as the driver does, so flag() has
  // type private int everywhere. The three caught kinds become strings so one table column can
  // hold both types and errors; any other exception escapes and fails the test.
  TermPtr wrapped = mkLet(kFlag, mkCoerce(I(42), privateInt()), program);
  try {
    return tyconToString(checkProgram(wrapped));
  } catch (const TypeError& e) {
    return "TypeError: " + e.message;
  } catch (const Fail& e) {
    return "Fail: " + e.message;
  } catch (const NotFound&) {
    return "NotFound";
  }
}

// One table row: a label printed on mismatch, the term to check, and the exact expected outcome
// string from check().
struct Case {
  const char* what;
  TermPtr term;
  std::string expected;
};

// EXPECT_EQ keeps going after a mismatch, so every row is checked and each failing row is named by
// its label.
void runTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(check(c.term), c.expected) << c.what;
}

// Exact message texts; a change in the checker's wording must be mirrored here or the tables fail.
const std::string kArith = "TypeError: Arithmetic operators can only operate on integers";
const std::string kOrder = "TypeError: Can only order ints";
const std::string kMismatch = "TypeError: Can only compare two arguments of the same type";
const std::string kIncomparable = "TypeError: Functions are incomparable";
// The only expected outcome raised as Fail rather than TypeError.
const std::string kSecretRefs = "Fail: Secret refs shouldn't appear anywhere";
const std::string kWrites =
    "TypeError: Branches of if statement on a secret condition must not write public references";
std::string chooses(const char* type) {
  return std::string("TypeError: If statement on a secret condition cannot choose a value of type ") + type;
}
std::string derefNot(const char* type) {
  return std::string("TypeError: Can only dereference references, not ") + type;
}

// An unbound variable (99 is bound nowhere) surfaces as NotFound, not as a type error.
TEST(CheckTerm, LeavesAndVariables) {
  runTable({
      {"unit", U(), "unit"},
      {"bool", T(), "bool"},
      {"int", I(5), "int"},
      {"flag", flag(), "private int"},
      {"unbound", v(99), "NotFound"},
      {"let-bound", let(X, flag(), v(X)), "private int"},
  });
}

TEST(CheckTerm, FunctionsAndApplication) {
  // The ordering rows pin which error wins when two are present. In app(I(1), deref(T())) the
  // dereference error, not "not a function", shows the argument is typed before the function's
  // type is inspected. Likewise a body error beats the invalid private ref parameter type.
  runTable({
      {"literal with private body", fn(X, "int", flag()), "(int -> private int)"},
      {"identity applied", app(ident(), I(1)), "int"},
      {"secret argument", app(ident(), flag()),
       "TypeError: Function applied to argument of incorrect type:\n  expects: int\n  but got: private int"},
      {"no implicit subsumption", app(fn(X, "private int", v(X)), I(1)),
       "TypeError: Function applied to argument of incorrect type:\n  expects: private int\n  but got: int"},
      {"coerced argument", app(fn(X, "private int", v(X)), coerce(I(1), "private int")), "private int"},
      {"not a function", app(I(1), I(2)),
       "TypeError: Tried to apply a value of type int, which is not a function type"},
      {"argument typed before function", app(I(1), deref(T())), derefNot("bool")},
      {"secret ref parameter dereferenced", fn(X, "private ref(int)", deref(v(X))), kSecretRefs},
      {"secret ref parameter assigned", fn(X, "private ref(int)", assign(v(X), I(1))), kSecretRefs},
      {"secret ref parameter unused", fn(X, "private ref(int)", I(1)), "TypeError: Invalid type: private ref(int)"},
      {"body typed before parameter type", fn(X, "private ref(int)", deref(T())), derefNot("bool")},
      {"private function parameter", fn(H, "private (int -> private int)", v(H)),
       "(private (int -> private int) -> private (int -> private int))"},
      {"private function applied", let(P, coerce(ident(), "private (int -> private int)"), app(v(P), I(1))),
       "private int"},
      {"codomain as stored", app(fn(X, "int", fn(Y, "bool", v(X))), I(3)), "(bool -> int)"},
  });
}

// The first part of a sequence is checked even though its type is discarded: a bool plus int there
// still fails the whole term.
TEST(CheckTerm, LetAndSequence) {
  runTable({
      {"let", let(X, I(1), add(v(X), flag())), "private int"},
      {"sequence has the second type", seq(I(1), T()), "bool"},
      {"error in the first part", seq(add(T(), I(1)), I(5)), kArith},
  });
}

// All three parts of the order rows carry a deref error. The one reported shows that the then
// branch is typed first, the else branch second and the condition third. A secret condition is a
// private bool and raises an int result to private int.
TEST(CheckTerm, Conditionals) {
  runTable({
      {"public", iff(T(), I(1), I(2)), "int"},
      {"condition not bool", iff(I(1), T(), I(2)), "TypeError: Condition of if expression must be bool, not int"},
      {"private int condition", iff(flag(), I(1), I(2)),
       "TypeError: Condition of if expression must be bool, not private int"},
      {"branches differ, then first", iff(T(), I(1), coerce(I(2), "private int")),
       "TypeError: Branches of if statement are different types: (int and private int)"},
      {"then typed first", iff(deref(I(1)), deref(T()), deref(U())), derefNot("bool")},
      {"else typed second", iff(deref(I(1)), I(1), deref(U())), derefNot("unit")},
      {"condition typed third", iff(deref(I(1)), I(1), I(2)), derefNot("int")},
      {"secret condition raises the result", iff(flag0(), I(1), I(2)), "private int"},
  });
}

// assign(I(5), deref(T())) reports the target, not the bad value, so the target's ref check
// precedes typing the value. Cells are invariant: int into ref(private int) is rejected as well as
// private int into ref(int).
TEST(CheckTerm, References) {
  runTable({
      {"ref of secret", ref(flag()), "ref(private int)"},
      {"deref of ref of secret", deref(ref(flag())), "private int"},
      {"nested refs", ref(ref(I(1))), "ref(ref(int))"},
      {"deref non-ref", deref(I(5)), derefNot("int")},
      {"assign non-ref", assign(I(5), I(1)), "TypeError: Can only assign to references, not int"},
      {"target checked before value typed", assign(I(5), deref(T())),
       "TypeError: Can only assign to references, not int"},
      {"assign", withR(assign(v(R), I(1))), "unit"},
      {"assign secret to public cell", withR(assign(v(R), flag())),
       "TypeError: Value assigned to reference of incompatible type:\n"
       "  assigned value of type private int\n  to a reference of type ref(int)"},
      {"assign proper subtype", let(Q, ref(coerce(I(0), "private int")), assign(v(Q), I(1))),
       "TypeError: Value assigned to reference of incompatible type:\n"
       "  assigned value of type int\n  to a reference of type ref(private int)"},
  });
}

TEST(CheckTerm, Operators) {
  // The same term sits in both operands of "= functions", so the rejection comes from functions
  // being incomparable, not from their types differing.
  TermPtr f1 = ident();
  runTable({
      {"private left", add(flag(), I(1)), "private int"},
      {"private right", add(I(1), flag()), "private int"},
      {"public", add(I(1), I(2)), "int"},
      {"mod by zero", arith(ArithOperator::Mod, I(7), I(0)), "int"},
      {"sub", arith(ArithOperator::Sub, I(7), flag()), "private int"},
      {"mul", arith(ArithOperator::Mul, I(7), I(2)), "int"},
      {"div", arith(ArithOperator::Div, flag(), flag()), "private int"},
      {"bool left", add(T(), I(1)), kArith},
      {"bool right", add(I(1), T()), kArith},
      {"int < bool", cmp(CompareOperator::Lt, I(1), T()), kOrder},
      {"bool < int", cmp(CompareOperator::Lt, T(), I(1)), kOrder},
      {"bools unordered", cmp(CompareOperator::Le, T(), Fl()), kOrder},
      {">= secret", cmp(CompareOperator::Ge, flag(), I(1)), "private bool"},
      {"> public", cmp(CompareOperator::Gt, I(2), I(1)), "bool"},
      {"= secret", flag0(), "private bool"},
      {"= bools", eq(T(), Fl()), "bool"},
      {"= units", eq(U(), U()), "bool"},
      {"= unit int", eq(U(), I(1)), kMismatch},
      {"= int bool", eq(I(1), T()), kMismatch},
      {"= labels may differ", eq(flag(), I(1)), "private bool"},
      {"= functions", eq(f1, f1), kIncomparable},
      {"= function int", eq(f1, I(1)), kMismatch},
      {"= int function", eq(I(1), f1), kMismatch},
      {"= same ref", withR(eq(v(R), v(R))), "bool"},
      {"= refs of different elements", eq(ref(I(1)), ref(flag())), kMismatch},
      {"= ref int", withR(eq(v(R), I(1))), kMismatch},
      {"left operand first", add(deref(T()), cmp(CompareOperator::Lt, I(1), T())), derefNot("bool")},
      {"operands before operator", add(T(), deref(I(1))), derefNot("int")},
  });
}

// Coercion may raise a label but never lower it. The target must itself be a valid type: private
// ref and a private function with a public result are invalid. Ref types are not coercible to
// differently labelled element types.
TEST(CheckTerm, Coercions) {
  runTable({
      {"raise", coerce(I(1), "private int"), "private int"},
      {"lower", coerce(flag(), "int"), "TypeError: Cannot Coerce:\n  private int is not coercible to type int"},
      {"ill-formed target", coerce(ref(I(1)), "private ref(int)"), "TypeError: Invalid type: private ref(int)"},
      {"function raised", coerce(ident(), "private (int -> private int)"), "private (int -> private int)"},
      {"private function with public result", coerce(ident(), "private (int -> int)"),
       "TypeError: Invalid type: private (int -> int)"},
      {"invariant refs", coerce(ref(I(1)), "ref(private int)"),
       "TypeError: Cannot Coerce:\n  ref(int) is not coercible to type ref(private int)"},
      {"expression typed first", coerce(deref(T()), "private ref(int)"), derefNot("bool")},
      {"chained", coerce(coerce(I(1), "int"), "private int"), "private int"},
  });
}

// The consequences of the secret-condition discipline, one per line.
TEST(SecretConditions, WritesChoicesAndEffects) {
  // A function int -> int whose body assigns its argument to R and returns it, so its inferred
  // effect is Public. It may only be used inside withR, where R is bound.
  auto writesR = [] { return fn(X, "int", seq(assign(v(R), v(X)), v(X))); };
  // A public zero raised to private int, used where a branch must already be private.
  auto privZero = [] { return coerce(I(0), "private int"); };
  // Writes are counted in every sub-term of a branch, including let bounds, operands, nested
  // public ifs, assign targets, deref operands and ref initialisers. The condition itself and
  // merely building a writing function or allocating a cell do not count.
  runTable({
      // Writes under a secret condition.
      {"then writes public cell", withR(seq(iff(flag0(), assign(v(R), I(1)), U()), deref(v(R)))), kWrites},
      {"else writes public cell", withR(seq(iff(flag0(), U(), assign(v(R), I(1))), deref(v(R)))), kWrites},
      {"public condition may write", withR(seq(iff(T(), assign(v(R), I(1)), U()), deref(v(R)))), "int"},
      {"private cell may be written",
       let(R, ref(privZero()), seq(iff(flag0(), assign(v(R), coerce(I(1), "private int")), U()), I(7))), "int"},
      {"condition itself may write", withR(iff(seq(assign(v(R), I(1)), flag0()), I(1), I(2))), "private int"},
      {"let bound writes", withR(iff(flag0(), let(Y, assign(v(R), I(1)), U()), U())), kWrites},
      {"operand writes", withR(iff(flag0(), add(seq(assign(v(R), I(1)), I(1)), I(1)), I(2))), kWrites},
      {"nested public if writes", withR(iff(flag0(), iff(T(), assign(v(R), I(1)), U()), U())), kWrites},
      {"assign target expression writes",
       let(P, ref(privZero()),
           withR(iff(flag0(), assign(seq(assign(v(R), I(1)), v(P)), coerce(I(1), "private int")), U()))),
       kWrites},
      {"deref target writes", withR(iff(flag0(), deref(seq(assign(v(R), I(1)), v(R))), I(0))), kWrites},
      {"ref init writes", withR(iff(flag0(), seq(ref(assign(v(R), I(1))), U()), U())), kWrites},
      {"allocation writes nothing", iff(flag0(), seq(ref(I(1)), U()), U()), "private unit"},
      {"building a writing function writes nothing",
       withR(iff(flag0(), let(F, fn(X, "int", assign(v(R), v(X))), U()), U())), "private unit"},
      // Checks run after the branch comparison, writes before choices.
      {"branch comparison first", withR(iff(flag0(), assign(v(R), I(1)), I(1))),
       "TypeError: Branches of if statement are different types: (unit and int)"},
      {"writes reported before choice", withR(let(A, ref(I(1)), iff(flag0(), seq(assign(v(R), I(1)), v(A)), v(A)))),
       kWrites},
      // Raised results.
      {"private bool", iff(flag0(), T(), Fl()), "private bool"},
      {"private unit", iff(flag0(), U(), U()), "private unit"},
      {"already private", iff(flag0(), flag(), privZero()), "private int"},
      {"nested secret ifs", iff(flag0(), iff(eq(flag(), I(1)), I(1), I(2)), privZero()), "private int"},
      {"refs cannot be chosen", let(A, ref(I(1)), let(B, ref(I(2)), deref(iff(flag0(), v(A), v(B))))),
       chooses("ref(int)")},
      {"pure functions become private", iff(flag0(), ident(), fn(X, "int", add(v(X), I(1)))),
       "private (int -> private int)"},
      {"writing functions cannot be chosen", withR(iff(flag0(), fn(X, "int", assign(v(R), v(X))), fn(X, "int", U()))),
       chooses("(int -> unit)")},
      {"functions returning refs cannot be chosen", iff(flag0(), fn(X, "int", ref(v(X))), fn(X, "int", ref(I(1)))),
       chooses("(int -> ref(int))")},
      {"curried pure functions", iff(flag0(), fn(X, "int", fn(Y, "int", v(Y))), fn(X, "int", fn(Y, "int", v(X)))),
       "private (int -> private (int -> private int))"},
      {"curried writing functions",
       withR(iff(flag0(), fn(X, "int", fn(Y, "int", assign(v(R), v(Y)))), fn(X, "int", fn(Y, "int", U())))),
       chooses("(int -> (int -> unit))")},
      {"private parameter", fn(X, "private int", iff(eq(v(X), I(0)), I(1), I(2))), "(private int -> private int)"},
      // Effects of calls.
      {"pure private function under secret",
       let(P, coerce(fn(X, "int", add(v(X), I(1))), "private (int -> private int)"),
           seq(iff(flag0(), app(v(P), I(1)), app(v(P), I(2))), I(5))),
       "int"},
      {"written public parameter may write", let(G, fn(H, "int -> int", iff(flag0(), app(v(H), I(1)), I(0))), I(5)),
       kWrites},
      {"written private parameter may not",
       fn(H, "private (int -> private int)", iff(flag0(), app(v(H), I(1)), privZero())),
       "(private (int -> private int) -> private int)"},
      {"inferred pure literal", let(F, ident(), iff(flag0(), app(v(F), I(1)), I(0))), "private int"},
      {"inferred writing literal", withR(let(F, writesR(), iff(flag0(), app(v(F), I(1)), I(0)))), kWrites},
      {"effect passes through calls",
       withR(let(F, fn(X, "int", assign(v(R), v(X))),
                 let(G, fn(Y, "int", app(v(F), v(Y))), iff(flag0(), app(v(G), I(1)), U())))),
       kWrites},
      {"partial application writes nothing",
       withR(let(F, fn(X, "int", fn(Y, "int", assign(v(R), v(Y)))), iff(flag0(), seq(app(v(F), I(1)), U()), U()))),
       "private unit"},
      {"full application writes",
       withR(let(F, fn(X, "int", fn(Y, "int", assign(v(R), v(Y)))), iff(flag0(), app(app(v(F), I(1)), I(2)), U()))),
       kWrites},
      // A reference cell is trusted no more than a written type.
      {"cell holding a pure literal", let(Q, ref(ident()), iff(flag0(), app(deref(v(Q)), I(1)), I(0))), kWrites},
      {"cell distrusts the codomain too",
       let(Q, ref(fn(X, "int", fn(Y, "int", v(Y)))),
           let(G, app(deref(v(Q)), I(1)), iff(flag0(), app(v(G), I(2)), I(0)))),
       kWrites},
      {"cell holding a private function",
       let(Q, ref(coerce(ident(), "private (int -> private int)")), iff(flag0(), app(deref(v(Q)), I(1)), privZero())),
       "private int"},
      {"coercion to a public function type forgets the effect",
       let(P, coerce(ident(), "(int -> int)"), iff(flag0(), app(v(P), I(1)), I(0))), kWrites},
      // The common type of two branches.
      {"then branch writes", withR(let(F, iff(T(), writesR(), ident()), iff(flag0(), app(v(F), I(1)), I(0)))), kWrites},
      {"else branch writes", withR(let(F, iff(T(), ident(), writesR()), iff(flag0(), app(v(F), I(1)), I(0)))), kWrites},
      {"neither writes", let(F, iff(T(), ident(), fn(X, "int", add(v(X), I(1)))), iff(flag0(), app(v(F), I(1)), I(0))),
       "private int"},
      {"codomain effects merge",
       withR(let(F,
                 iff(T(), fn(X, "int", fn(Y, "int", v(Y))), fn(X, "int", fn(Y, "int", seq(assign(v(R), v(Y)), v(Y))))),
                 iff(flag0(), app(app(v(F), I(1)), I(2)), I(0)))),
       kWrites},
      {"outer level of a merged type stays pure",
       withR(let(F,
                 iff(T(), fn(X, "int", fn(Y, "int", v(Y))), fn(X, "int", fn(Y, "int", seq(assign(v(R), v(Y)), v(Y))))),
                 iff(flag0(), seq(app(v(F), I(1)), I(1)), I(0)))),
       "private int"},
      // Effects in identity and coercion.
      {"coercing a writer to a private function type", withR(coerce(writesR(), "private (int -> private int)")),
       "TypeError: Cannot Coerce:\n  (int -> int) is not coercible to type private (int -> private int)"
       "\n  (a private function must not write public references)"},
      {"no note when more than the effect fails", withR(coerce(writesR(), "private (int -> private bool)")),
       "TypeError: Cannot Coerce:\n  (int -> int) is not coercible to type private (int -> private bool)"},
      {"a writer to a public function type", withR(coerce(writesR(), "(int -> private int)")), "(int -> private int)"},
      {"application ignores effects", withR(let(G, fn(H, "int -> int", app(v(H), I(1))), app(v(G), writesR()))), "int"},
      {"assignment ignores effects", let(Q, ref(ident()), withR(assign(v(Q), writesR()))), "unit"},
  });
}

// Writes label semantics as checked here: Public means the term may write a public reference,
// Private means it writes none.
TEST(WriteLabel, ComputedPerConstruct) {
  const Label Pub = Label::Public, Priv = Label::Private;
  // Types are bound directly rather than through lets. G is built by hand with Private as the
  // arrow's last member, because a parsed "int -> int" (H) counts as a writing function when
  // applied.
  TypeContext ctx = TypeContext{}
                        .bind(R, ty("ref(int)"))
                        .bind(P, ty("ref(private int)"))
                        .bind(H, ty("int -> int"))
                        .bind(G, makeTycon(Pub, TyArrow{publicInt(), publicInt(), Priv}))
                        .bind(kFlag, privateInt());
  struct WCase {
    const char* what;
    TermPtr term;
    Label writes;
  } cases[] = {
      {"literal", I(1), Priv},
      {"variable", v(R), Priv},
      {"public cell", assign(v(R), I(1)), Pub},
      {"private cell", assign(v(P), flag()), Priv},
      {"written public function", app(v(H), I(1)), Pub},
      {"pure function", app(v(G), I(1)), Priv},
      {"argument writes", app(v(G), seq(assign(v(R), I(1)), I(1))), Pub},
      {"function expression writes", app(seq(assign(v(R), I(1)), v(G)), I(1)), Pub},
      {"lambda", fn(X, "int", assign(v(R), v(X))), Priv},
      {"deref", deref(v(R)), Priv},
      {"let bound", let(X, assign(v(R), I(1)), I(2)), Pub},
      {"let body", let(X, I(1), assign(v(R), v(X))), Pub},
      {"operands", cmp(CompareOperator::Lt, I(1), seq(assign(v(R), I(1)), I(2))), Pub},
      {"coerce", coerce(seq(assign(v(R), I(1)), I(2)), "private int"), Pub},
      {"if condition", iff(seq(assign(v(R), I(1)), T()), I(1), I(2)), Pub},
      {"if branch, public condition", iff(T(), assign(v(R), I(1)), U()), Pub},
      {"if pure", iff(flag0(), assign(v(P), flag()), U()), Priv},
  };
  // checkTermWrites yields the type together with the write label. Only the label is compared, one
  // row at a time, against the shared context.
  for (const WCase& c : cases) {
    TypeAndWrites tw = checkTermWrites(ctx, c.term);
    EXPECT_EQ(tw.writes, c.writes) << c.what;
  }
  // The inferred effect of a literal is its body's write label.
  TyconPtr lam = checkTerm(ctx, fn(X, "int", assign(v(R), v(X))));
  EXPECT_EQ(std::get<TyArrow>(lam->shape).effect, Pub);
  lam = checkTerm(ctx, fn(X, "int", assign(v(P), flag())));
  EXPECT_EQ(std::get<TyArrow>(lam->shape).effect, Priv);
}

// Compares the returned TyconPtr with the one bound in the context and with the coercion target,
// rather than comparing rendered strings.
TEST(CheckTerm, TypesAsStoredAndAsWritten) {
  TyconPtr stored = ty("ref(private bool)");
  TypeContext ctx = TypeContext{}.bind(X, stored);
  EXPECT_EQ(checkTerm(ctx, v(X)), stored);
  TyconPtr target = ty("private (int -> private int)");
  EXPECT_EQ(checkTerm(ctx, mkCoerce(ident(), target)), target);
}

// Nesting far deeper than a 2048-byte program allows (about a thousand
// levels of parentheses, a couple of thousand prefixes) runs on the heap.
TEST(DeepTerms, CheckWithoutNativeRecursion) {
  // Each loop pass wraps the previous term, so each chain is 5000 levels deep. The depth is in
  // different positions: deref operand, then branch, condition, secret-if branch, argument, let
  // body, first part of a sequence, right operand, and coerced expression.
  const int n = 5000;
  TermPtr derefs = I(1), ifs = I(1), conds = T(), secretIfs = coerce(I(1), "private int"), apps = I(1), lets = I(1),
          seqs = I(1), sums = I(1), coerces = I(1);
  for (int k = 0; k < n; k++) {
    derefs = deref(derefs);
    ifs = iff(T(), ifs, I(2));
    conds = iff(conds, T(), Fl());
    secretIfs = iff(flag0(), secretIfs, coerce(I(2), "private int"));
    apps = app(ident(), apps);
    // Binders start at 100000 so none of the 5000 lets shadows a test name or a sequence binder.
    lets = let(k + 100000, I(k), lets);
    seqs = seq(seqs, I(1));
    sums = add(I(1), sums);
    coerces = coerce(coerces, "int");
  }
  // The innermost deref meets int, so the error comes from the deepest level and must propagate
  // through all 5000 frames.
  EXPECT_EQ(check(derefs), derefNot("int"));
  EXPECT_EQ(check(ifs), "int");
  EXPECT_EQ(check(conds), "bool");
  EXPECT_EQ(check(secretIfs), "private int");
  EXPECT_EQ(check(apps), "int");
  EXPECT_EQ(check(lets), "int");
  EXPECT_EQ(check(seqs), "int");
  EXPECT_EQ(check(sums), "int");
  EXPECT_EQ(check(coerces), "int");

  // Nesting that deepens the type as well.
  const int m = 3000;
  // Here the result type grows with the term, 3000 levels of ref(...) or of nested arrows, so
  // rendering and comparing types must also cope with depth.
  TermPtr refs = I(1), lambdas = I(1);
  std::string refType = "int";
  for (int k = 0; k < m; k++) {
    refs = ref(refs);
    lambdas = fn(X, "int", lambdas);
    refType = "ref(" + refType + ")";
  }
  TermPtr back = refs;
  for (int k = 0; k < m; k++) back = deref(back);
  EXPECT_EQ(check(refs), refType);
  EXPECT_EQ(check(back), "int");
  // The type renders as "(int -> " repeated m times, then "int", then m closing parentheses. For m
  // = 3000 that is 8*3000 + 3 + 3000 = 27003 characters.
  EXPECT_EQ(check(lambdas).size(), std::string("(int -> ").size() * m + 3 + m);
}

// Reference elements are compared in one structural pass: nested reference
// types of a few hundred levels would take 2^levels steps otherwise.
TEST(DeepTerms, NestedReferenceComparisonsAreLinear) {
  // The coercion compares the cell's type with a target built by makeTycon, not by the parser.
  // Assignment compares the deref'ed value with the cell's element, equality compares two refs,
  // and the public if compares its branches. Each compares 400 nested ref types, which must finish
  // in linear steps.
  const int n = 400;
  TermPtr refs = I(1);
  TyconPtr target = publicInt();
  std::string type = "int";
  for (int k = 0; k < n; k++) {
    refs = ref(refs);
    target = makeTycon(Label::Public, TyRef{target});
    type = "ref(" + type + ")";
  }
  EXPECT_EQ(check(mkCoerce(refs, target)), type);
  EXPECT_EQ(check(let(Q, refs, seq(assign(v(Q), deref(v(Q))), eq(v(Q), v(Q))))), "bool");
  EXPECT_EQ(check(iff(T(), refs, refs)), type);
}

}  // namespace
}  // namespace varnel
