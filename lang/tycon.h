// Security-labelled types.
//
// A Tycon is a label (Public below Private) and a shape; labels sit at every
// level, so the element of a reference and the domain and codomain of a
// function carry their own. Tycons are immutable and shared through
// TyconPtr; two types are the same exactly when labels and shapes agree at
// every level (sameType). A function type also carries its latent write
// effect: Private promises that applying it writes no public reference, so it
// may run under a secret condition; Public promises nothing. The effect is
// never printed and never written in programs: a written function type gets
// effect equal to its own label, and the checker infers the effect of every
// function literal.
//
// Every walk over a type (rendering, checkType, subtype, sameType, the effect
// rewrite) keeps its work on a heap stack, and a Tycon is an RcObject, whose
// release frees components from a pending list rather than recursively, so
// type depth never deepens the native stack.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/rc.h"

namespace varnel {

enum class Label : unsigned char { Public, Private };

struct Tycon;
using TyconPtr = Rc<Tycon>;

struct TyUnit {};
struct TyBool {};
struct TyInt {};
struct TyRef {
  TyconPtr element;
};
struct TyArrow {
  TyconPtr domain;
  TyconPtr codomain;
  Label effect;
};
using TyShape = std::variant<TyUnit, TyBool, TyInt, TyRef, TyArrow>;

struct Tycon final : RcObject {
  Tycon(Label l, TyShape s) : label(l), shape(std::move(s)) {}
  const Label label;
  const TyShape shape;
};

// The alternative a shape holds, for exhaustive switches.
enum class ShapeKind : unsigned char { Unit, Bool, Int, Ref, Arrow };
inline ShapeKind shapeKind(const Tycon& t) { return static_cast<ShapeKind>(t.shape.index()); }
static_assert(std::variant_size_v<TyShape> == 5 && std::is_same_v<std::variant_alternative_t<0, TyShape>, TyUnit> &&
              std::is_same_v<std::variant_alternative_t<1, TyShape>, TyBool> &&
              std::is_same_v<std::variant_alternative_t<2, TyShape>, TyInt> &&
              std::is_same_v<std::variant_alternative_t<3, TyShape>, TyRef> &&
              std::is_same_v<std::variant_alternative_t<4, TyShape>, TyArrow>);

TyconPtr makeTycon(Label label, TyShape shape);
// A function type as written in program text: its effect equals its label.
TyconPtr makeWrittenArrow(Label label, TyconPtr domain, TyconPtr codomain);
// t with every function type inside it, at every level, given effect equal to
// its own label: how a type written in the program (or the content of a
// reference cell) is trusted. Returns t itself when nothing changes.
TyconPtr withWrittenEffects(const TyconPtr& t);

// The shared constants, built before any program is read.
const TyconPtr& publicInt();
const TyconPtr& publicBool();
const TyconPtr& publicUnit();
const TyconPtr& privateInt();

std::string tyconToString(const Tycon& t);
inline std::string tyconToString(const TyconPtr& t) { return tyconToString(*t); }

// Raises TypeError "Invalid type: " + the innermost, leftmost bad component.
void checkType(const TyconPtr& t);

Label joinLabel(Label a, Label b);
// s may be used where t is required: labels rise (Public below Private),
// functions are contravariant in the domain and covariant in the codomain,
// references are invariant (elements compared with sameType), and a function
// type whose effect is Private accepts only functions whose effect is Private.
bool subtype(const Tycon& s, const Tycon& t);
// subtype with the effect condition left out; tells a coercion that fails
// only because of effects apart from one that fails on labels or shapes.
bool subtypeIgnoringEffects(const Tycon& s, const Tycon& t);
// Same labels and shapes at every level; effects are ignored.
bool sameType(const Tycon& a, const Tycon& b);

}  // namespace varnel
