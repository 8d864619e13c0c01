/*
 * Builds labelled types and implements every walk over them: the effect rewrite, rendering,
 * validity checking, equality and subtyping. Each walk keeps its pending work in an explicit
 * vector instead of recursing. withWrittenEffects also keeps a second vector of finished results,
 * which a parent's rebuild step pops back off. subtype and subtypeIgnoringEffects share
 * subtypeWalk and differ only in whether function effects are compared. subtypeWalk hands
 * reference elements to sameType.
 */
#include "lang/tycon.h"

#include <type_traits>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "lang/messages.h"
#include "lang/problem.h"

namespace varnel {

TyconPtr makeTycon(Label label, TyShape shape) { return makeRc<Tycon>(label, std::move(shape)); }

// The label is used twice, as the type's label and as its effect; for example, a written private
// (int -> int) gets effect Private.
TyconPtr makeWrittenArrow(Label label, TyconPtr domain, TyconPtr codomain) {
  return makeTycon(label, TyArrow{std::move(domain), std::move(codomain), label});
}

namespace {

// One shared object per constant, built on first use and alive until exit.
template <Label L, class Shape>
const TyconPtr& constantType() {
  // A function-local static is initialised once, and each pair of L and Shape has its own copy.
  // Every call therefore returns the same object, which lets sameType's pointer shortcut match two
  // uses of it at once.
  static const TyconPtr t = makeTycon(L, Shape{});
  return t;
}

}  // namespace

const TyconPtr& publicInt() { return constantType<Label::Public, TyInt>(); }
const TyconPtr& publicBool() { return constantType<Label::Public, TyBool>(); }
const TyconPtr& publicUnit() { return constantType<Label::Public, TyUnit>(); }
const TyconPtr& privateInt() { return constantType<Label::Private, TyInt>(); }

TyconPtr withWrittenEffects(const TyconPtr& t) {
  // Post-order over the tree: a node is visited once to schedule its
  // components and once more to rebuild it from their rewritten forms, which
  // wait on `done` in component order. Unchanged subtrees are shared.
  struct Item {
    const TyconPtr* node;
    bool rebuild;
  };
  // The root is scheduled first, and when the loop ends done holds exactly one type: the root's
  // rewrite.
  std::vector<Item> todo{{&t, false}};
  std::vector<TyconPtr> done;
  while (!todo.empty()) {
    Item item = todo.back();
    todo.pop_back();
    const TyconPtr& n = *item.node;
    switch (shapeKind(*n)) {
      case ShapeKind::Unit:
      case ShapeKind::Bool:
      case ShapeKind::Int:
        done.push_back(n);
        break;
      case ShapeKind::Ref: {
        const TyRef& r = std::get<TyRef>(n->shape);
        if (!item.rebuild) {
          todo.push_back({&n, true});
          // Only the element is scheduled, so on rebuild exactly one result is waiting on top of
          // done.
          todo.push_back({&r.element, false});
          break;
        }
        TyconPtr e = std::move(done.back());
        done.pop_back();
        // Pointer equality shows whether the element was rewritten. An untouched element comes
        // back as the same object, so the original node is reused without allocating.
        done.push_back(e == r.element ? n : makeTycon(n->label, TyRef{std::move(e)}));
        break;
      }
      case ShapeKind::Arrow: {
        const TyArrow& a = std::get<TyArrow>(n->shape);
        if (!item.rebuild) {
          todo.push_back({&n, true});
          todo.push_back({&a.codomain, false});
          // The domain is pushed last, so it is popped and finished first. Its result therefore
          // lies below the codomain's in done, which is why the codomain is popped first.
          todo.push_back({&a.domain, false});
          break;
        }
        TyconPtr c = std::move(done.back());
        done.pop_back();
        TyconPtr d = std::move(done.back());
        done.pop_back();
        // Even with both components untouched, the node is rebuilt when its effect differs from
        // its label; for example, a public arrow with inferred effect Private is rebuilt with
        // effect Public.
        if (d == a.domain && c == a.codomain && a.effect == n->label) {
          done.push_back(n);
        } else {
          done.push_back(makeTycon(n->label, TyArrow{std::move(d), std::move(c), n->label}));
        }
        break;
      }
    }
  }
  return std::move(done.back());
}

std::string tyconToString(const Tycon& t) {
  // Pending work is either a type to render or a literal piece to append.
  struct Item {
    const Tycon* type;
    const char* text;
  };
  std::string out;
  // Pieces are pushed in reverse so they pop in reading order. A private arrow from int to
  // ref(int) renders as "private (int -> ref(int))"; the effect is never printed.
  std::vector<Item> todo{{&t, nullptr}};
  while (!todo.empty()) {
    Item item = todo.back();
    todo.pop_back();
    if (item.type == nullptr) {
      out += item.text;
      continue;
    }
    const Tycon& cur = *item.type;
    // Each private level prints its own prefix, so nested private components are marked where they
    // occur.
    if (cur.label == Label::Private) out += "private ";
    std::visit(
        [&](const auto& shape) {
          using S = std::decay_t<decltype(shape)>;
          if constexpr (std::is_same_v<S, TyUnit>) {
            out += "unit";
          } else if constexpr (std::is_same_v<S, TyBool>) {
            out += "bool";
          } else if constexpr (std::is_same_v<S, TyInt>) {
            out += "int";
          } else if constexpr (std::is_same_v<S, TyRef>) {
            out += "ref(";
            todo.push_back({nullptr, ")"});
            todo.push_back({shape.element.get(), nullptr});
          } else {
            static_assert(std::is_same_v<S, TyArrow>);
            out += "(";
            todo.push_back({nullptr, ")"});
            todo.push_back({shape.codomain.get(), nullptr});
            todo.push_back({nullptr, " -> "});
            todo.push_back({shape.domain.get(), nullptr});
          }
        },
        cur.shape);
  }
  return out;
}

void checkType(const TyconPtr& t) {
  // Post-order: a function type's domain, then its codomain, are validated
  // completely before the function rule is applied to the type itself, so the
  // first violation met is the innermost, leftmost one.
  struct Item {
    const Tycon* type;
    bool componentsDone;
  };
  std::vector<Item> todo{{t.get(), false}};
  while (!todo.empty()) {
    Item item = todo.back();
    todo.pop_back();
    const Tycon& cur = *item.type;
    if (const TyRef* r = std::get_if<TyRef>(&cur.shape)) {
      // A private reference is refused at once, before its element is examined, and the refusal
      // names the reference type itself.
      if (cur.label == Label::Private) raiseTypeRefusal({ProblemKind::InvalidType, {}, {}, TyconPtr(&cur), {}});
      todo.push_back({r->element.get(), false});
    } else if (const TyArrow* a = std::get_if<TyArrow>(&cur.shape)) {
      if (!item.componentsDone) {
        todo.push_back({&cur, true});
        todo.push_back({a->codomain.get(), false});
        todo.push_back({a->domain.get(), false});
      } else if (cur.label == Label::Private && a->codomain->label == Label::Public) {
        raiseTypeRefusal({ProblemKind::InvalidType, {}, {}, TyconPtr(&cur), {}});
      }
    }
    // Unit, bool and int are valid under either label.
  }
}

Label joinLabel(Label a, Label b) {
  // Private wins; the join is Public only when both labels are Public.
  return a == Label::Private || b == Label::Private ? Label::Private : Label::Public;
}

bool sameType(const Tycon& a, const Tycon& b) {
  std::vector<std::pair<const Tycon*, const Tycon*>> todo{{&a, &b}};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x == y) continue;  // one shared object: identical by construction
    // The loop stops at the first pair whose labels or shape alternatives differ; arrow effects
    // are never compared.
    if (x->label != y->label || x->shape.index() != y->shape.index()) return false;
    if (const TyRef* rx = std::get_if<TyRef>(&x->shape)) {
      todo.emplace_back(rx->element.get(), std::get<TyRef>(y->shape).element.get());
    } else if (const TyArrow* ax = std::get_if<TyArrow>(&x->shape)) {
      const TyArrow& ay = std::get<TyArrow>(y->shape);
      todo.emplace_back(ax->domain.get(), ay.domain.get());
      todo.emplace_back(ax->codomain.get(), ay.codomain.get());
    }
  }
  return true;
}

namespace {

bool subtypeWalk(const Tycon& s, const Tycon& t, bool withEffects) {
  // A conjunction over pairs (sub, super); no pair depends on another's
  // outcome, so the order of visits is free.
  std::vector<std::pair<const Tycon*, const Tycon*>> todo{{&s, &t}};
  while (!todo.empty()) {
    auto [sub, super] = todo.back();
    todo.pop_back();
    // This label check runs at every level before the shape is examined, so a private sub is
    // refused wherever public is required, whatever its shape.
    if (sub->label == Label::Private && super->label == Label::Public) return false;
    switch (shapeKind(*super)) {
      case ShapeKind::Unit:
      case ShapeKind::Bool:
      case ShapeKind::Int:
        if (shapeKind(*sub) != shapeKind(*super)) return false;
        break;
      case ShapeKind::Ref: {  // invariant element, one structural pass
        const TyRef* rs = std::get_if<TyRef>(&sub->shape);
        if (rs == nullptr) return false;
        // Elements must be the same type, not merely related: ref(int) is not a subtype of
        // ref(private int), even though int is a subtype of private int.
        if (!sameType(*rs->element, *std::get<TyRef>(super->shape).element)) return false;
        break;
      }
      case ShapeKind::Arrow: {
        const TyArrow* as = std::get_if<TyArrow>(&sub->shape);
        if (as == nullptr) return false;
        const TyArrow& at = std::get<TyArrow>(super->shape);
        // Only effects are checked here. A super whose effect is Private needs a sub with effect
        // Private, while a sub with effect Private may stand where a Public effect is required.
        if (withEffects && at.effect == Label::Private && as->effect != Label::Private) return false;
        // The domain pair is reversed for contravariance. For example, int -> int is not a subtype
        // of private int -> int, because the pushed pair asks whether private int is a subtype of
        // int, and the label check refuses it.
        todo.emplace_back(at.domain.get(), as->domain.get());
        todo.emplace_back(as->codomain.get(), at.codomain.get());
        break;
      }
    }
  }
  return true;
}

}  // namespace

bool subtype(const Tycon& s, const Tycon& t) { return subtypeWalk(s, t, true); }
bool subtypeIgnoringEffects(const Tycon& s, const Tycon& t) { return subtypeWalk(s, t, false); }

}  // namespace varnel
