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
// Type depth is bounded by the 2048-byte program text, so the walks here
// recurse on components (public reference chains are followed iteratively).
#pragma once

#include <memory>
#include <string>
#include <variant>

namespace varnel {

enum class Label : unsigned char { Public, Private };

struct Tycon;
using TyconPtr = std::shared_ptr<const Tycon>;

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

struct Tycon {
  Label label;
  TyShape shape;
};

TyconPtr makeTycon(Label label, TyShape shape);
// A function type as written in program text: its effect equals its label.
TyconPtr makeWrittenArrow(Label label, TyconPtr domain, TyconPtr codomain);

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
bool subtype(const Tycon& s, const Tycon& t);
// Same labels and shapes at every level; effects are ignored.
bool sameType(const Tycon& a, const Tycon& b);

}  // namespace varnel
