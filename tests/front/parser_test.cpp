/*
 * Tests the whole front end: parseProgram on complete programs, readType and parseTypeText on
 * types, readTerm with an explicit scope and counter, and parsing of deeply nested input. Terms
 * are compared through termText, which prints a prefix-form tree that writes each binder as v
 * followed by its number; types are compared through typeText. FrontTest turns a program into that
 * text, or into "ERROR: " followed by the single report, so each table row pairs source with its
 * expected tree. Other tests walk the tree directly to check binder numbering, shared base types,
 * arrow effects and nesting depth.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/errors.h"
#include "bigint/bigint_text.h"
#include "front/front.h"
#include "front/grammar.h"
#include "front/matchers.h"
#include "front/report.h"
#include "tests/front/term_text.h"

namespace varnel {
namespace {

using testing::termText;
using testing::typeText;

class FrontTest : public ::testing::Test {
 protected:
  // The parsed program as text, or "ERROR: " and the report.
  static std::string parsed(const std::string& text) {
    // parseProgram binds flag before reading the text, so a program may refer to it without
    // declaring it.
    ParsedProgram p = parseProgram(text);
    if (!p.ok) return "ERROR: " + p.report;
    // On every successful parse, flag is expected to hold variable number 0, which is why tables
    // print it as v0.
    EXPECT_EQ(p.flagVar, 0);
    return termText(p.term);
  }
};

struct ShapeCase {
  const char* text;
  const char* tree;
};

// This fixture combines FrontTest, for parsed(), with a ShapeCase parameter.
class TermShapes : public FrontTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(TermShapes, Parse) { EXPECT_EQ(parsed(GetParam().text), GetParam().tree) << GetParam().text; }

// v0 is flag; other numbers follow the order in which binders draw them: a
// let after its "in", an fn after its "=>", a ";" after its right operand.
INSTANTIATE_TEST_SUITE_P(
    Precedence, TermShapes,
    ::testing::Values(ShapeCase{"1 + 2 * 3", "(+ 1 (* 2 3))"}, ShapeCase{"1 * 2 + 3", "(+ (* 1 2) 3)"},
                      ShapeCase{"10 - 3 - 2", "(- (- 10 3) 2)"}, ShapeCase{"8 / 4 % 3 * 2", "(* (% (/ 8 4) 3) 2)"},
                      ShapeCase{"1 < 2 = true", "(= (< 1 2) true)"}, ShapeCase{"flag <= 1", "(<= v0 1)"},
                      ShapeCase{"flag >= 1", "(>= v0 1)"}, ShapeCase{"flag > 1 < 2", "(< (> v0 1) 2)"},
                      ShapeCase{"flag := 1 := 2", "(:= (:= v0 1) 2)"}, ShapeCase{"flag := 1 = 2", "(= (:= v0 1) 2)"},
                      ShapeCase{"1 + 2 = 3 ; 4", "(let v1 (= (+ 1 2) 3) 4)"},
                      ShapeCase{"1 ; 2 ; 3", "(let v2 (let v1 1 2) 3)"}, ShapeCase{"flag 1 2", "(app (app v0 1) 2)"},
                      ShapeCase{"flag 1 + 2", "(+ (app v0 1) 2)"}, ShapeCase{"(((1)))", "1"},
                      ShapeCase{"( 1 + 2 ) * 3", "(* (+ 1 2) 3)"}, ShapeCase{"1+2*3-4", "(- (+ 1 (* 2 3)) 4)"}));

// "()" is the unit, leading zeros are dropped, and blank lines around a term are allowed. A number
// can stand in function position, so "12(3)" parses as an application.
INSTANTIATE_TEST_SUITE_P(Atoms, TermShapes,
                         ::testing::Values(ShapeCase{"()", "()"}, ShapeCase{"true", "true"},
                                           ShapeCase{"false", "false"}, ShapeCase{"007", "7"},
                                           ShapeCase{" \n 42 \n", "42"}, ShapeCase{"flag", "v0"},
                                           ShapeCase{"12(3)", "(app 12 3)"}));

// "!" and "ref" each take a single atom, so any following argument applies to the prefixed term:
// "! flag 1" becomes (app (! v0) 1). Prefixes nest right to left.
INSTANTIATE_TEST_SUITE_P(Prefixes, TermShapes,
                         ::testing::Values(ShapeCase{"! ref 1", "(! (ref 1))"}, ShapeCase{"ref !flag", "(ref (! v0))"},
                                           ShapeCase{"!!!flag", "(! (! (! v0)))"},
                                           ShapeCase{"! flag 1", "(app (! v0) 1)"},
                                           ShapeCase{"ref flag 1", "(app (ref v0) 1)"},
                                           ShapeCase{"flag !flag ref 2", "(app (app v0 (! v0)) (ref 2))"},
                                           ShapeCase{"1 - !flag", "(- 1 (! v0))"}));

// A let or fn body extends as far as it can, taking in ";" and application. An else branch takes
// "2 + 3". ":>" applies to the whole "1 ; 2", and arrow types associate to the right. In "let f =
// fn ..." the fn draws v1 at its "=>", before the let draws v2 at its "in".
INSTANTIATE_TEST_SUITE_P(
    Forms, TermShapes,
    ::testing::Values(ShapeCase{"let x = ref 1 in x := !x + 41 ; !x",
                                "(let v1 (ref 1) (let v2 (:= v1 (+ (! v1) 41)) (! v1)))"},
                      ShapeCase{"let x = 1 in x ; x", "(let v1 1 (let v2 v1 v1))"},
                      ShapeCase{"let x = 1 in let x = x in x", "(let v1 1 (let v2 v1 v2))"},
                      ShapeCase{"let flag = flag in flag", "(let v1 v0 v1)"},
                      ShapeCase{"let x = 1 in x + 1 ; 2", "(let v1 1 (let v2 (+ v1 1) 2))"},
                      ShapeCase{"(let x = 1 in x) ; 2", "(let v2 (let v1 1 v1) 2)"},
                      ShapeCase{"if flag then 1 else 2 + 3", "(if v0 1 (+ 2 3))"},
                      ShapeCase{"if if true then false else true then 1 else 2", "(if (if true false true) 1 2)"},
                      ShapeCase{"fn (x : int) => x 1", "(fn v1 : int (app v1 1))"},
                      ShapeCase{"fn(x:int)=>fn(y:bool)=>x", "(fn v1 : int (fn v2 : bool v1))"},
                      ShapeCase{"(fn (x : int) => x) 1", "(app (fn v1 : int v1) 1)"},
                      ShapeCase{"fn (f : int -> int) => f", "(fn v1 : (int -> int) v1)"},
                      ShapeCase{"let f = fn (x : int) => x in f", "(let v2 (fn v1 : int v1) v2)"},
                      ShapeCase{"1 :> int :> private int", "(:> (:> 1 int) private int)"},
                      ShapeCase{"1 + 2 :> int", "(:> (+ 1 2) int)"}, ShapeCase{"1 ; 2 :> int", "(:> (let v1 1 2) int)"},
                      ShapeCase{"(1 :> int) + 2", "(+ (:> 1 int) 2)"},
                      ShapeCase{"1 :> int -> bool", "(:> 1 (int -> bool))"}));

// Leftover text, broken constructs and unbound names end in one report.
INSTANTIATE_TEST_SUITE_P(
    Reports, TermShapes,
    ::testing::Values(ShapeCase{"", "ERROR: Parse error"},
                      ShapeCase{"1 + )", "ERROR: Parse error: Expected eof at 1:4\n     Near:  )"},
                      ShapeCase{"let x = 1 + in x", "ERROR: Parse error: Expected in at 1:11\n     Near: + in x"},
                      ShapeCase{"y", "ERROR: Parse error: Expected expression at 1:1\n     Near: y"},
                      ShapeCase{"y 1", "ERROR: Variable \"y\" not in scope at 1:3"},
                      ShapeCase{"1 + (y ;", "ERROR: Variable \"y\" not in scope at 1:8"},
                      // The "+" dropped inside the let body is met again by the level
                      // around the let, whose scope no longer binds y.
                      ShapeCase{"let y = 1 in 1 + (y ;", "ERROR: Variable \"y\" not in scope at 1:21"},
                      ShapeCase{"let y = 1 in 1 + (y", "ERROR: Parse error: Expected eof at 1:17\n     Near:  (y"},
                      ShapeCase{"let x = x in 1", "ERROR: Variable \"x\" not in scope at 1:11"},
                      ShapeCase{"let f = 1 in f !", "ERROR: Parse error"},
                      ShapeCase{"let f = 1 in f ! )", "ERROR: Parse error: Expected expression at 1:18\n     Near: )"},
                      ShapeCase{"( )", "ERROR: Parse error: Expected expression at 1:3\n     Near: )"},
                      ShapeCase{"1 :> foo", "ERROR: Parse error: Expected type constructor at 1:6\n     Near: foo"},
                      ShapeCase{"(1 :> foo)", "ERROR: Parse error: Expected type constructor at 1:7\n     Near: foo)"},
                      ShapeCase{"fn (x : int -> foo) => x",
                                "ERROR: Parse error: Expected ) at 1:13\n     Near: -> foo) => x"},
                      ShapeCase{"1 2 3 )", "ERROR: Parse error"}));

// Every binder must get a distinct number. A ";" counts as a binder, because it becomes a let
// whose variable the body never uses.
TEST_F(FrontTest, EveryBinderHasItsOwnNumberAndSequencesBindNothingUsed) {
  ParsedProgram p = parseProgram("let x = 1 in let x = fn (x : int) => x in (x 1 ; x 2 ; let x = 3 in x)");
  ASSERT_TRUE(p.ok) << p.report;
  // Walk the tree collecting binders and the variables used.
  std::vector<VarId> binders{p.flagVar};
  std::multiset<VarId> used;
  // The tree is walked with an explicit worklist, in no particular order; only the set of binders
  // matters.
  std::vector<TermPtr> todo{p.term};
  std::set<VarId> seqVars;
  while (!todo.empty()) {
    TermPtr t = todo.back();
    todo.pop_back();
    switch (t->kind) {
      case TermKind::Var:
        used.insert(t.as<Var>()->id);
        break;
      case TermKind::Lambda:
        binders.push_back(t.as<Lambda>()->param);
        todo.push_back(t.as<Lambda>()->body);
        break;
      case TermKind::Let:
        binders.push_back(t.as<Let>()->var);
        todo.push_back(t.as<Let>()->bound);
        todo.push_back(t.as<Let>()->body);
        break;
      case TermKind::App:
        todo.push_back(t.as<App>()->function);
        todo.push_back(t.as<App>()->argument);
        break;
      // Literals and any other kinds end the walk at that node. The program here contains only
      // variables, literals, lets, one fn and applications.
      default:
        break;
    }
  }
  std::set<VarId> distinct(binders.begin(), binders.end());
  EXPECT_EQ(distinct.size(), binders.size());
  EXPECT_EQ(binders.size(), 7u);  // flag, three lets, one fn, two sequences
  // The ";" draws after its right operand, so the last let gets v5 first.
  EXPECT_EQ(termText(p.term),
            "(let v1 1 (let v3 (fn v2 : int v2) (let v6 (let v4 (app v3 1) (app v3 2)) "
            "(let v5 3 v5))))");
}

// Literals larger than a machine word print exactly, and an overflowing literal prints as NaN
// instead of producing a report.
TEST_F(FrontTest, LiteralValuesAreExact) {
  EXPECT_EQ(parsed("123456789012345678901234567890"), "123456789012345678901234567890");
  EXPECT_EQ(parsed("0000"), "0");
  EXPECT_EQ(parsed(std::string(200, '9')), "NaN");
}

// --- types -------------------------------------------------------------

struct TypeCase {
  const char* text;
  const char* type;  // the type read, or "ERROR: " and the message ("" for none)
  const char* rest;  // what readType left unread
};

// This fixture reads a single type with readType and compares what remains unread.
class TypeShapes : public FrontTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(TypeShapes, Read) {
  const TypeCase& c = GetParam();
  SourceText src(c.text);
  ParseOutcome<TyconPtr> o = readType(CharStream(src, 0));
  // readType is required never to fail hard, whatever the input.
  ASSERT_NE(o.kind, ParseOutcomeKind::HardFail);
  if (o.ok()) {
    EXPECT_EQ(typeText(*o.value), c.type) << c.text;
    EXPECT_EQ(o.rest.remaining(), c.rest) << c.text;
  } else {
    // When the failure carries no message, the expected text is just "ERROR: ".
    EXPECT_EQ("ERROR: " + (o.expect ? expectationText(*o.expect) : std::string()), c.type) << c.text;
  }
}

// "->" associates to the right. "private" and "ref" bind tighter than an arrow, and when labels
// are stacked the outermost one decides ("public private int" is int). If the codomain of an arrow
// is broken, readType stops before the "->" and leaves it unread instead of failing. An unclosed
// "(" fails at its own position, while "ref", "(" and empty input give no message.
INSTANTIATE_TEST_SUITE_P(
    Table, TypeShapes,
    ::testing::Values(TypeCase{"int", "int", ""}, TypeCase{"bool x", "bool", "x"}, TypeCase{"unit", "unit", ""},
                      TypeCase{"int -> int -> bool", "(int -> (int -> bool))", ""},
                      TypeCase{"(int -> int) -> int", "((int -> int) -> int)", ""},
                      TypeCase{"private ref int", "private ref(int)", ""},
                      TypeCase{"ref private int", "ref(private int)", ""}, TypeCase{"public private int", "int", ""},
                      TypeCase{"private public int", "private int", ""},
                      TypeCase{"private (int -> int)", "private (int -> int)", ""},
                      TypeCase{"public (private (int -> int))", "(int -> int)", ""},
                      TypeCase{"private int -> int", "(private int -> int)", ""},
                      TypeCase{"ref ref int -> ref unit", "(ref(ref(int)) -> ref(unit))", ""},
                      TypeCase{"(int)", "int", ""}, TypeCase{"((bool))", "bool", ""},
                      TypeCase{"( int )->( bool )", "(int -> bool)", ""}, TypeCase{"int -> foo", "int", "-> foo"},
                      TypeCase{"int -> private foo", "int", "-> private foo"}, TypeCase{"int -> ", "int", "-> "},
                      TypeCase{"int) => x", "int", ") => x"},
                      TypeCase{"()", "ERROR: type constructor at 1:1\n     Near: ()", ""},
                      TypeCase{"( )", "ERROR: type constructor at 1:3\n     Near: )", ""},
                      TypeCase{"foo", "ERROR: type constructor at 1:1\n     Near: foo", ""},
                      TypeCase{"intx", "ERROR: type constructor at 1:1\n     Near: intx", ""},
                      TypeCase{"(int x", "ERROR: type constructor at 1:1\n     Near: (int x", ""},
                      TypeCase{"((int) x", "ERROR: type constructor at 1:1\n     Near: ((int) x", ""},
                      TypeCase{"(foo)", "ERROR: type constructor at 1:2\n     Near: foo)", ""},
                      TypeCase{"ref private foo", "ERROR: type constructor at 1:13\n     Near: foo", ""},
                      TypeCase{"refint", "ERROR: type constructor at 1:1\n     Near: refint", ""},
                      TypeCase{"ref", "ERROR: ", ""}, TypeCase{"", "ERROR: ", ""}, TypeCase{"(", "ERROR: ", ""}));

// Reading int, bool and unit returns the same values as publicInt(), publicBool() and
// publicUnit().
TEST_F(FrontTest, BaseTypesAreTheSharedConstants) {
  SourceText src("int -> bool -> unit");
  ParseOutcome<TyconPtr> o = readType(CharStream(src, 0));
  ASSERT_TRUE(o.ok());
  // std::get throws bad_variant_access if the shape is not an arrow, and that would fail the test.
  const auto& outer = std::get<TyArrow>(o.value->shape);
  const auto& inner = std::get<TyArrow>(outer.codomain->shape);
  EXPECT_EQ(outer.domain, publicInt());
  EXPECT_EQ(inner.domain, publicBool());
  EXPECT_EQ(inner.codomain, publicUnit());
}

// Every written arrow takes its effect from its label: arrows under "private" get Private, all
// others Public, even when nested inside refs or other arrows.
TEST_F(FrontTest, WrittenArrowsCarryTheirLabelAsEffect) {
  for (const char* text : {"int -> int", "private (int -> int)", "public (private (int -> int))",
                           "private (private (int -> int) -> private (bool -> int))", "ref private (int -> int)"}) {
    SourceText src(text);
    ParseOutcome<TyconPtr> o = readType(CharStream(src, 0));
    ASSERT_TRUE(o.ok()) << text;
    // typeText marks any arrow whose effect differs from its label.
    EXPECT_EQ(typeText(*o.value).find('~'), std::string::npos) << typeText(*o.value);
  }
  SourceText src("private (int -> int)");
  ParseOutcome<TyconPtr> o = readType(CharStream(src, 0));
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(std::get<TyArrow>(o.value->shape).effect, Label::Private);
}

// parseTypeText is readType on a whole text: blanks around the type are
// fine, anything else left over or missing gives no type.
TEST_F(FrontTest, TypeTextIsExactlyOneTypeExpression) {
  struct Case {
    const char* text;
    const char* type;  // nullptr: no type
  };
  for (const Case& c : {Case{"int", "int"}, Case{" \n private (int -> int)\t", "private (int -> int)"},
                        Case{"ref(private int) -> unit", "(ref(private int) -> unit)"}, Case{"", nullptr},
                        Case{"  ", nullptr}, Case{"int ->", nullptr}, Case{"int x", nullptr}, Case{"int)", nullptr},
                        Case{"(int", nullptr}, Case{"foo", nullptr}}) {
    // parseTypeText returns an empty TyconPtr when the text, apart from surrounding blanks, is not
    // exactly one type.
    TyconPtr t = parseTypeText(c.text);
    if (c.type == nullptr) {
      EXPECT_FALSE(t) << c.text;
    } else {
      ASSERT_TRUE(t) << c.text;
      EXPECT_EQ(typeText(*t), c.type) << c.text;
    }
  }
}

// --- outcomes of readTerm itself ------------------------------------------

TEST_F(FrontTest, ReadTermLeavesUnreadOperatorsAndFailsOnlySoftly) {
  VarCounter counter;
  // The counter's first draw binds "f", giving it number 0, which is printed as v0 below.
  Scope scope = Scope().insert("f", counter.draw());
  SourceText src("f 1 + ) rest");
  ParseOutcome<TermPtr> o = readTerm(CharStream(src, 0), scope, counter);
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(termText(o.value), "(app v0 1)");
  // The right operand of "+" fails at ")", so readTerm ends before the "+" and leaves it for the
  // caller, still reporting success.
  EXPECT_EQ(o.rest.remaining(), "+ ) rest");

  // A broken let is hard inside the atom choice but leaves readTerm soft.
  SourceText broken("let x = 1 then 2");
  // Inside the atom choice a let that is missing its "in" fails hard, but readTerm itself reports
  // a soft failure that carries the let's message.
  o = readTerm(CharStream(broken, 0), scope, counter);
  EXPECT_EQ(o.kind, ParseOutcomeKind::SoftFail);
  ASSERT_TRUE(o.expect.has_value());
  EXPECT_EQ(expectationText(*o.expect), "in at 1:11\n     Near: then 2");

  // A coercion to a broken type makes the whole term fail softly.
  SourceText coerce("f :> int :> 5");
  // After a successful first coercion, a second coercion to a non-type still makes the whole term
  // fail. The message points at the "5".
  o = readTerm(CharStream(coerce, 0), scope, counter);
  EXPECT_EQ(o.kind, ParseOutcomeKind::SoftFail);
  ASSERT_TRUE(o.expect.has_value());
  EXPECT_EQ(expectationText(*o.expect), "type constructor at 1:13\n     Near: 5");
}

TEST_F(FrontTest, NumbersAreDrawnEvenOnAbandonedPathsAndNeverReused) {
  // The counter starts at 10, so numbers drawn here begin at v10.
  VarCounter counter(10);
  Scope scope;
  SourceText src("(let a = 1 in a) ; (let b = 2 in b");
  ParseOutcome<TermPtr> o = readTerm(CharStream(src, 0), scope, counter);
  ASSERT_TRUE(o.ok());
  // The dropped right operand drew 11 for b before failing at its ")".
  EXPECT_EQ(termText(o.value), "(let v10 1 v10)");
  // Trace: the first let drew 10. The ";" operand "(let b = 2 in b" drew 11 for b and then failed
  // at the missing ")". The ";" was dropped before it could draw, so the next draw yields 12 and
  // 11 is never handed out again.
  EXPECT_EQ(counter.draw(), 12);
}

// --- depth ----------------------------------------------------------------

std::size_t depthOf(TermPtr t) {
  std::size_t d = 0;
  // Follows one chosen child per node (a let's body, an if's condition, an application's argument)
  // and counts the nodes on that path until it reaches a kind with no listed child.
  for (;;) {
    ++d;
    switch (t->kind) {
      case TermKind::Deref:
        t = t.as<Deref>()->target;
        continue;
      case TermKind::Ref:
        t = t.as<Ref>()->init;
        continue;
      case TermKind::Let:
        t = t.as<Let>()->body;
        continue;
      case TermKind::If:
        t = t.as<If>()->condition;
        continue;
      case TermKind::Lambda:
        t = t.as<Lambda>()->body;
        continue;
      case TermKind::App:
        t = t.as<App>()->argument;
        continue;
      default:
        return d;
    }
  }
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct DeepCase {
  const char* what;
  std::string text;
  std::size_t depth;
};

class DeepInputs : public FrontTest, public ::testing::WithParamInterface<DeepCase> {};

// Each text fills (nearly) the whole 2048-byte source limit.
TEST_P(DeepInputs, ParseWithoutExhaustingTheStack) {
  const DeepCase& c = GetParam();
  // Every input must fit the 2048-byte limit and come within 148 bytes of it, so each case is as
  // deep as the limit allows.
  ASSERT_LE(c.text.size(), 2048u);
  ASSERT_GT(c.text.size(), 1900u);
  ParsedProgram p = parseProgram(c.text);
  ASSERT_TRUE(p.ok) << p.report;
  EXPECT_EQ(depthOf(p.term), c.depth) << c.what;
}

// The depths count the nodes along the path depthOf follows. 2040 bangs plus flag make 2041 nodes,
// 204 lets plus "a" make 205, and each "flag (" adds one application whose argument is the next
// level. Parentheses add no node, so that case has depth 1.
INSTANTIATE_TEST_SUITE_P(
    Table, DeepInputs,
    ::testing::Values(DeepCase{"parentheses", repeat("(", 1020) + "1" + repeat(")", 1020), 1},
                      DeepCase{"bangs", repeat("!", 2040) + "flag", 2041},
                      DeepCase{"refs", repeat("ref ", 510) + "1", 511},
                      DeepCase{"bang-paren", repeat("!(", 680) + "1" + repeat(")", 680), 681},
                      DeepCase{"applied parens", repeat("flag (", 290) + "1" + repeat(")", 290), 291},
                      DeepCase{"lets", repeat("let a=1in ", 204) + "a", 205},
                      DeepCase{"ifs in conditions", repeat("if ", 136) + "1" + repeat("then 1else 1", 136), 137},
                      DeepCase{"fns", repeat("fn(a:int)=>", 186) + "a", 187}));

TEST_F(FrontTest, DeepTypesParse) {
  // A type wrapped in 1015 pairs of parentheses reads as plain int.
  std::string nested = "fn (x : " + repeat("(", 1015) + "int" + repeat(")", 1015) + ") => x";
  ParsedProgram p = parseProgram(nested);
  ASSERT_TRUE(p.ok) << p.report;
  EXPECT_EQ(typeText(*p.term.as<Lambda>()->paramType), "int");

  // 405 arrows nest to the right, so following the codomain chain passes 405 arrows before
  // reaching the final int.
  std::string arrows = "fn (x : " + repeat("int->", 405) + "int) => x";
  p = parseProgram(arrows);
  ASSERT_TRUE(p.ok) << p.report;
  std::size_t n = 0;
  for (TyconPtr t = p.term.as<Lambda>()->paramType; std::holds_alternative<TyArrow>(t->shape);
       t = std::get<TyArrow>(t->shape).codomain) {
    ++n;
  }
  EXPECT_EQ(n, 405u);

  // A coercion to 509 nested ref types must also parse without exhausting the stack.
  std::string refs = "1 :> " + repeat("ref ", 509) + "int";
  EXPECT_TRUE(parseProgram(refs).ok);
}

TEST_F(FrontTest, DeepBrokenInputsReportOnce) {
  // Input consisting only of open parentheses gives the bare "Parse error" with no position, as
  // empty input does.
  EXPECT_EQ(parsed(repeat("(", 2048)), "ERROR: Parse error");
  EXPECT_EQ(parsed("fn (x : " + repeat("(", 2040)), "ERROR: Parse error");
  // The 1000 "(", the "1" and the 999 ")" fill indices 0 to 1999, so "x" is at column 2001. The
  // last ")" fails there because a closing keyword may not be directly followed by a name.
  EXPECT_EQ(parsed(repeat("(", 1000) + "1" + repeat(")", 999) + "x"),
            "ERROR: Parse error: Expected failure at 1:2001\n     Near: x");
  // With a blank before "x", the last ")" is missing instead, and it is expected at the "x" in
  // column 2002.
  EXPECT_EQ(parsed(repeat("(", 1000) + "1" + repeat(")", 999) + " x"),
            "ERROR: Parse error: Expected ) at 1:2002\n     Near: x");
  // The 204 lets end at index 2039, so "b" is at column 2041. As with "y 1", the report points
  // past the name and its blank, at the "1" in column 2043.
  EXPECT_EQ(parsed(repeat("let a=1in ", 204) + "b 1"), "ERROR: Variable \"b\" not in scope at 1:2043");
}

}  // namespace
}  // namespace varnel
