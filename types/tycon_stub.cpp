// PLACEHOLDER until the type operations land.
#include "types/tycon.h"
namespace varnel {
// Builds labelled type constructors as shared const objects; makeTycon is the one constructor that
// the arrow builder and the cached base types go through.
TyconPtr makeTycon(Label label, TyShape shape) { return std::make_shared<const Tycon>(Tycon{label, std::move(shape)}); }
// The label is stored twice: once on the outer constructor and once inside the arrow shape.
TyconPtr makeWrittenArrow(Label label, TyconPtr d, TyconPtr c) { return makeTycon(label, TyArrow{std::move(d), std::move(c), label}); }
// A function-local static is built on the first call, and every later call returns a reference to
// that same shared pointer.
const TyconPtr& publicInt() { static const TyconPtr t = makeTycon(Label::Public, TyInt{}); return t; }
const TyconPtr& publicBool() { static const TyconPtr t = makeTycon(Label::Public, TyBool{}); return t; }
const TyconPtr& publicUnit() { static const TyconPtr t = makeTycon(Label::Public, TyUnit{}); return t; }
const TyconPtr& privateInt() { static const TyconPtr t = makeTycon(Label::Private, TyInt{}); return t; }
std::string tyconToString(const Tycon&) { return "?"; }
void checkType(const TyconPtr&) {}
// If a is Private, the result is Private; otherwise the result is b, so join(Public, Private)
// gives Private.
Label joinLabel(Label a, Label b) { return a == Label::Private ? a : b; }
bool subtype(const Tycon&, const Tycon&) { return false; }
bool sameType(const Tycon&, const Tycon&) { return false; }
}  // namespace varnel
