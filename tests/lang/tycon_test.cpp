// Types on their own: rendering, well-formedness, subtyping with effects,
// identity, and the effect rewrite for written types.
#include "lang/tycon.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "front/front.h"

namespace varnel {
namespace {

// The type `text` writes, built by the front end's type parser exactly as
// for a type written in a program.
TyconPtr ty(std::string_view text) {
  TyconPtr t = parseTypeText(text);
  if (!t) throw std::invalid_argument("not a type expression: " + std::string(text));
  return t;
}

const Label Pub = Label::Public;
const Label Priv = Label::Private;

TyconPtr base(Label l, TyShape s) { return makeTycon(l, std::move(s)); }
TyconPtr refOf(Label l, TyconPtr e) { return makeTycon(l, TyRef{std::move(e)}); }
TyconPtr arrow(Label l, TyconPtr d, TyconPtr c, Label effect) {
  return makeTycon(l, TyArrow{std::move(d), std::move(c), effect});
}
Label effectOf(const TyconPtr& t) { return std::get<TyArrow>(t->shape).effect; }

TEST(TyconToString, RendersEveryShapeAndLabel) {
  const TyconPtr i = publicInt();
  struct Case {
    TyconPtr type;
    const char* text;
  } cases[] = {
      {publicInt(), "int"},
      {publicBool(), "bool"},
      {publicUnit(), "unit"},
      {privateInt(), "private int"},
      {base(Priv, TyBool{}), "private bool"},
      {base(Priv, TyUnit{}), "private unit"},
      {refOf(Pub, privateInt()), "ref(private int)"},
      {refOf(Priv, refOf(Pub, publicUnit())), "private ref(ref(unit))"},
      {refOf(Priv, privateInt()), "private ref(private int)"},
      {refOf(Pub, refOf(Pub, refOf(Pub, i))), "ref(ref(ref(int)))"},
      {arrow(Pub, i, publicBool(), Pub), "(int -> bool)"},
      {arrow(Priv, i, privateInt(), Priv), "private (int -> private int)"},
      {arrow(Pub, arrow(Pub, i, i, Pub), i, Pub), "((int -> int) -> int)"},
      {arrow(Pub, i, arrow(Pub, i, i, Pub), Pub), "(int -> (int -> int))"},
      {arrow(Pub, refOf(Pub, i), refOf(Pub, privateInt()), Pub), "(ref(int) -> ref(private int))"},
  };
  for (const Case& c : cases) EXPECT_EQ(tyconToString(c.type), c.text);
}

TEST(TyconToString, EffectIsNeverRendered) {
  const TyconPtr i = publicInt();
  EXPECT_EQ(tyconToString(arrow(Pub, i, i, Priv)), "(int -> int)");
  EXPECT_EQ(tyconToString(arrow(Pub, i, i, Pub)), "(int -> int)");
}

// The empty message means valid.
TEST(CheckType, ReportsInnermostLeftmostComponent) {
  struct Case {
    const char* type;
    const char* message;
  } cases[] = {
      {"private int", ""},
      {"private unit", ""},
      {"private bool", ""},
      {"ref(private int)", ""},
      {"ref(ref(ref(int)))", ""},
      {"private ref(int)", "Invalid type: private ref(int)"},
      {"ref(private ref(int))", "Invalid type: private ref(int)"},
      {"ref(ref(private ref(private int)))", "Invalid type: private ref(private int)"},
      {"private (int -> int)", "Invalid type: private (int -> int)"},
      {"private (int -> private int)", ""},
      {"(private int -> int)", ""},
      {"private (private ref(int) -> private int)", "Invalid type: private ref(int)"},
      {"private (int -> private (int -> int))", "Invalid type: private (int -> int)"},
      {"private (int -> (int -> private int))", "Invalid type: private (int -> (int -> private int))"},
      {"private (int -> private ref(int))", "Invalid type: private ref(int)"},
      // Domain before codomain, codomain before the enclosing function.
      {"(private (int -> int) -> private ref(int))", "Invalid type: private (int -> int)"},
      {"((int -> private ref(bool)) -> private ref(int))", "Invalid type: private ref(bool)"},
      {"ref((private (unit -> unit) -> int))", "Invalid type: private (unit -> unit)"},
  };
  for (const Case& c : cases) {
    std::string got;
    try {
      checkType(ty(c.type));
    } catch (const TypeError& e) {
      got = e.message;
    }
    EXPECT_EQ(got, c.message) << c.type;
  }
}

TEST(Subtype, LabelsRiseReferencesAreInvariantFunctionsVary) {
  struct Case {
    const char* s;
    const char* t;
    bool expected;  // effects aside
    bool withEffects = expected;
  } cases[] = {
      {"int", "private int", true},
      {"private int", "int", false},
      {"private bool", "private bool", true},
      {"int", "bool", false},
      {"unit", "private unit", true},
      {"ref(int)", "ref(private int)", false},
      {"ref(private int)", "ref(int)", false},
      {"ref(int)", "private ref(int)", true},
      {"private ref(int)", "ref(int)", false},
      {"ref(ref(int))", "ref(ref(int))", true},
      {"ref(ref(int))", "ref(ref(private int))", false},
      {"(private int -> int)", "(int -> int)", true},
      {"(int -> int)", "(private int -> int)", false},
      {"(int -> int)", "(int -> private int)", true},
      {"(int -> private int)", "(int -> int)", false},
      // A written public function type promises nothing about writes, so
      // only the effect condition stands between it and a private one.
      {"(int -> int)", "private (int -> private int)", true, false},
      {"private (int -> private int)", "private (int -> private int)", true},
      {"private (int -> private int)", "(int -> private int)", false},
      {"(int -> int)", "int", false},
      {"int", "(int -> int)", false},
      {"ref(int)", "int", false},
      {"((private int -> int) -> int)", "((int -> int) -> int)", false},
      {"((int -> int) -> int)", "((private int -> int) -> int)", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(subtype(*ty(c.s), *ty(c.t)), c.withEffects) << c.s << " <: " << c.t;
    EXPECT_EQ(subtypeIgnoringEffects(*ty(c.s), *ty(c.t)), c.expected) << c.s << " <: " << c.t;
  }
}

TEST(Subtype, PrivateEffectTargetNeedsPrivateEffectSource) {
  const TyconPtr i = publicInt(), pi = privateInt();
  const TyconPtr target = arrow(Priv, i, pi, Priv);  // as written: private (int -> private int)
  const TyconPtr writes = arrow(Pub, i, i, Pub);     // a literal that writes public refs
  const TyconPtr pure = arrow(Pub, i, i, Priv);      // a literal that writes none
  EXPECT_FALSE(subtype(*writes, *target));
  EXPECT_TRUE(subtypeIgnoringEffects(*writes, *target));
  EXPECT_TRUE(subtype(*pure, *target));
  // A public target promises nothing, so either effect passes.
  EXPECT_TRUE(subtype(*writes, *arrow(Pub, i, pi, Pub)));
  EXPECT_TRUE(subtype(*pure, *arrow(Pub, i, pi, Pub)));
  // A public function type whose effect is private (the checker's type of a
  // non-writing literal) demands a non-writing source too.
  EXPECT_FALSE(subtype(*writes, *arrow(Pub, i, i, Priv)));
  // The condition applies at every level: covariantly in the codomain...
  EXPECT_FALSE(subtype(*arrow(Pub, i, writes, Priv), *arrow(Pub, i, arrow(Pub, i, i, Priv), Priv)));
  EXPECT_TRUE(subtype(*arrow(Pub, i, pure, Priv), *arrow(Pub, i, arrow(Pub, i, i, Priv), Priv)));
  // ...and contravariantly in the domain: a function expecting a
  // non-writing argument cannot stand where any argument may be passed.
  EXPECT_FALSE(subtype(*arrow(Pub, pure, i, Priv), *arrow(Pub, writes, i, Priv)));
  EXPECT_TRUE(subtype(*arrow(Pub, writes, i, Priv), *arrow(Pub, pure, i, Priv)));
  EXPECT_TRUE(subtypeIgnoringEffects(*arrow(Pub, pure, i, Priv), *arrow(Pub, writes, i, Priv)));
}

TEST(SameType, StructuralAndBlindToEffects) {
  EXPECT_TRUE(sameType(*ty("ref((int -> private bool))"), *ty("ref((int -> private bool))")));
  EXPECT_FALSE(sameType(*publicInt(), *privateInt()));
  EXPECT_FALSE(sameType(*privateInt(), *publicInt()));
  EXPECT_FALSE(sameType(*ty("ref(int)"), *ty("private ref(int)")));
  EXPECT_FALSE(sameType(*ty("(int -> int)"), *ty("(int -> bool)")));
  EXPECT_FALSE(sameType(*ty("(int -> int)"), *ty("(private int -> int)")));
  EXPECT_FALSE(sameType(*ty("ref(int)"), *ty("(int -> int)")));
  const TyconPtr i = publicInt();
  EXPECT_TRUE(sameType(*arrow(Pub, i, i, Pub), *arrow(Pub, i, i, Priv)));
  EXPECT_TRUE(sameType(*refOf(Pub, arrow(Pub, i, i, Pub)), *refOf(Pub, arrow(Pub, i, i, Priv))));
}

TEST(JoinLabel, PrivateWins) {
  EXPECT_EQ(joinLabel(Pub, Pub), Pub);
  EXPECT_EQ(joinLabel(Pub, Priv), Priv);
  EXPECT_EQ(joinLabel(Priv, Pub), Priv);
  EXPECT_EQ(joinLabel(Priv, Priv), Priv);
}

TEST(WithWrittenEffects, EveryFunctionTypeTakesItsLabel) {
  const TyconPtr i = publicInt(), pi = privateInt();
  // ref((A -> private B)) where the outer function type is public with a
  // private effect and its codomain is a private function with a public one.
  const TyconPtr inner = arrow(Priv, i, pi, Pub);
  const TyconPtr dom = arrow(Pub, i, i, Priv);
  const TyconPtr t = refOf(Pub, arrow(Pub, dom, inner, Priv));
  const TyconPtr w = withWrittenEffects(t);
  EXPECT_EQ(tyconToString(w), tyconToString(t));
  const TyconPtr& outer = std::get<TyRef>(w->shape).element;
  EXPECT_EQ(effectOf(outer), Pub);
  EXPECT_EQ(effectOf(std::get<TyArrow>(outer->shape).domain), Pub);
  EXPECT_EQ(effectOf(std::get<TyArrow>(outer->shape).codomain), Priv);

  // Already in written form: the very same object comes back.
  const TyconPtr written = ty("ref((int -> private (bool -> private int)))");
  EXPECT_EQ(withWrittenEffects(written), written);
  EXPECT_EQ(withWrittenEffects(publicInt()), publicInt());
}

// Types nested far deeper than a 2048-byte program can build are walked on
// the heap, not the native stack.
TEST(DeepTypes, WalksDoNotRecurse) {
  const int depth = 4000;
  TyconPtr refs = publicInt(), arrows = publicInt(), doms = publicInt();
  for (int k = 0; k < depth; k++) {
    refs = refOf(Pub, refs);
    arrows = arrow(Pub, publicInt(), arrows, Priv);
    doms = arrow(Pub, doms, publicInt(), Pub);
  }
  EXPECT_EQ(tyconToString(refs).size(), 3 + 5u * depth);
  EXPECT_NO_THROW(checkType(refs));
  EXPECT_NO_THROW(checkType(arrows));
  EXPECT_NO_THROW(checkType(doms));
  EXPECT_TRUE(subtype(*arrows, *arrows));
  EXPECT_TRUE(subtype(*doms, *doms));
  EXPECT_EQ(withWrittenEffects(refs), refs);
  TyconPtr w = withWrittenEffects(arrows);
  EXPECT_TRUE(sameType(*w, *arrows));
  EXPECT_FALSE(subtype(*w, *arrows));  // the rewrite made every effect public
}

}  // namespace
}  // namespace varnel
