#include "check/check.h"

#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "lang/messages.h"

namespace varnel {
namespace {

// Write labels combine by meet: one sub-term that may write a public
// reference makes the whole term one that may.
Label meet(Label a, Label b) {
  return a == Label::Public || b == Label::Public ? Label::Public : Label::Private;
}

// The type of an `if` whose branches have the same type: the then-branch type,
// except that each function type on its covariant spine (the type and,
// repeatedly, its codomain) gets the meet of the two branches' effects there,
// since either function may be the one chosen. Domains need no merging: they
// are written types, identical in both branches. Unchanged levels are shared.
TyconPtr commonType(const TyconPtr& thenType, const TyconPtr& elseType) {
  std::vector<std::pair<const TyconPtr*, Label>> spine;  // arrow, merged effect
  const TyconPtr* t = &thenType;
  const Tycon* e = elseType.get();
  while (const TyArrow* ta = std::get_if<TyArrow>(&(*t)->shape)) {
    const TyArrow& ea = std::get<TyArrow>(e->shape);
    spine.emplace_back(t, meet(ta->effect, ea.effect));
    t = &ta->codomain;
    e = ea.codomain.get();
  }
  TyconPtr result = *t;
  for (std::size_t i = spine.size(); i-- > 0;) {
    const TyconPtr& level = *spine[i].first;
    const TyArrow& a = std::get<TyArrow>(level->shape);
    Label effect = spine[i].second;
    if (result == a.codomain && effect == a.effect) {
      result = level;
    } else {
      result = makeTycon(level->label, TyArrow{a.domain, std::move(result), effect});
    }
  }
  return result;
}

// Every type the checker builds is in written form (each function type's
// effect equal to its label) except along covariant spines: a literal's
// inferred effect and the merged effects of an `if` sit on the type itself
// and its codomains, never inside a domain or a reference element, since
// those only ever hold written types and cell contents. So the content of a
// new cell is put in written form by fixing its spine alone, in time
// proportional to the spine rather than the whole type.
TyconPtr asCellContent(const TyconPtr& t) {
  std::vector<const TyconPtr*> spine;
  const TyconPtr* cur = &t;
  while (const TyArrow* a = std::get_if<TyArrow>(&(*cur)->shape)) {
    spine.push_back(cur);
    cur = &a->codomain;
  }
  TyconPtr result = *cur;
  for (std::size_t i = spine.size(); i-- > 0;) {
    const TyconPtr& level = *spine[i];
    const TyArrow& a = std::get<TyArrow>(level->shape);
    if (result == a.codomain && a.effect == level->label) {
      result = level;
    } else {
      result = makeTycon(level->label, TyArrow{a.domain, std::move(result), level->label});
    }
  }
  return result;
}

// The type of an `if` on a private condition: which branch was taken is
// secret, so the value chosen must be private. Unit, bool and int become
// private; a function becomes a private function with a raised codomain,
// which is sound only if it writes no public reference; a reference cannot
// be raised (its identity would reveal the branch). `thenType` names the
// type in the refusal.
TyconPtr raiseToPrivate(const TyconPtr& common, const TyconPtr& thenType) {
  std::vector<const TyconPtr*> spine;
  const TyconPtr* t = &common;
  for (;;) {
    const Tycon& cur = **t;
    switch (shapeKind(cur)) {
      case ShapeKind::Unit:
      case ShapeKind::Bool:
      case ShapeKind::Int:
        break;
      case ShapeKind::Ref:
        throw TypeError{msg::kSecretBranchChooses + tyconToString(*thenType)};
      case ShapeKind::Arrow: {
        const TyArrow& a = std::get<TyArrow>(cur.shape);
        if (a.effect != Label::Private) {
          throw TypeError{msg::kSecretBranchChooses + tyconToString(*thenType)};
        }
        spine.push_back(t);
        t = &a.codomain;
        continue;
      }
    }
    break;
  }
  TyconPtr result = (*t)->label == Label::Private ? *t : makeTycon(Label::Private, (*t)->shape);
  for (std::size_t i = spine.size(); i-- > 0;) {
    const TyconPtr& level = *spine[i];
    const TyArrow& a = std::get<TyArrow>(level->shape);
    if (level->label == Label::Private && result == a.codomain) {
      result = level;  // already private with a private effect
    } else {
      result = makeTycon(Label::Private, TyArrow{a.domain, std::move(result), Label::Private});
    }
  }
  return result;
}

// One pending term: which term, under which context, how far its rule has
// got (`stage` counts the sub-terms already typed) and the results of the
// earlier sub-terms. `carry` is the write label of the `let` bounds this
// frame replaced on its way to the current term.
struct Frame {
  const Term* term;
  TypeContext context;
  int stage = 0;
  Label carry = Label::Private;
  TypeAndWrites first{};
  TypeAndWrites second{};
};

TypeAndWrites walk(const TypeContext& context, const Term& root) {
  std::vector<Frame> stack;
  stack.push_back(Frame{&root, context});
  // The result of the frame that finished last: the sub-term its parent
  // asked for.
  TypeAndWrites last{};

  auto finish = [&](TyconPtr type, Label writes) {
    last = TypeAndWrites{std::move(type), meet(writes, stack.back().carry)};
    stack.pop_back();
  };
  // Pushing may move the frames: callers take what they need from the
  // current frame first and return right after.
  auto descend = [&](const TermPtr& child, TypeContext childContext) {
    stack.push_back(Frame{child.get(), std::move(childContext)});
  };

  while (!stack.empty()) {
    Frame& f = stack.back();
    switch (f.term->kind) {
      case TermKind::Unit:
        finish(publicUnit(), Label::Private);
        break;
      case TermKind::BoolLit:
        finish(publicBool(), Label::Private);
        break;
      case TermKind::IntLit:
        finish(publicInt(), Label::Private);
        break;
      case TermKind::Var:
        finish(f.context.lookup(static_cast<const Var*>(f.term)->id), Label::Private);
        break;
      case TermKind::Loc:
        throw Fail{msg::kWhyIsThisHere};

      case TermKind::Lambda: {
        const auto& t = *static_cast<const Lambda*>(f.term);
        if (f.stage == 0) {
          f.stage = 1;
          f.first.type = withWrittenEffects(t.paramType);
          descend(t.body, f.context.bind(t.param, f.first.type));
          break;
        }
        checkType(t.paramType);
        // Building a function writes nothing; calling it writes what its
        // body writes.
        finish(makeTycon(Label::Public, TyArrow{f.first.type, last.type, last.writes}),
               Label::Private);
        break;
      }

      case TermKind::App: {
        const auto& t = *static_cast<const App*>(f.term);
        if (f.stage == 0) {
          f.stage = 1;
          descend(t.argument, f.context);
          break;
        }
        if (f.stage == 1) {
          f.stage = 2;
          f.first = std::move(last);
          descend(t.function, f.context);
          break;
        }
        const TyconPtr& fn = last.type;
        const TyArrow* arrow = std::get_if<TyArrow>(&fn->shape);
        if (arrow == nullptr) {
          throw TypeError{msg::kApplyNonFunction1 + tyconToString(*fn) + msg::kApplyNonFunction2};
        }
        if (!sameType(*arrow->domain, *f.first.type)) {
          throw TypeError{msg::kBadArgument + tyconToString(*arrow->domain) +
                          msg::kBadArgumentGot + tyconToString(*f.first.type)};
        }
        finish(arrow->codomain, meet(meet(last.writes, f.first.writes), arrow->effect));
        break;
      }

      case TermKind::Let: {
        const auto& t = *static_cast<const Let*>(f.term);
        if (f.stage == 0) {
          f.stage = 1;
          descend(t.bound, f.context);
          break;
        }
        // Tail step: this frame becomes the body's frame.
        f.carry = meet(f.carry, last.writes);
        f.context = f.context.bind(t.var, std::move(last.type));
        f.term = t.body.get();
        f.stage = 0;
        break;
      }

      case TermKind::If: {
        const auto& t = *static_cast<const If*>(f.term);
        if (f.stage == 0) {
          f.stage = 1;
          descend(t.thenBranch, f.context);
          break;
        }
        if (f.stage == 1) {
          f.stage = 2;
          f.first = std::move(last);
          descend(t.elseBranch, f.context);
          break;
        }
        if (f.stage == 2) {
          f.stage = 3;
          f.second = std::move(last);
          descend(t.condition, f.context);
          break;
        }
        const Tycon& cond = *last.type;
        const TyconPtr& thenType = f.first.type;
        const TyconPtr& elseType = f.second.type;
        if (shapeKind(cond) != ShapeKind::Bool) {
          throw TypeError{msg::kCondNotBool + tyconToString(cond)};
        }
        if (!sameType(*elseType, *thenType)) {
          throw TypeError{msg::kBranchesDiffer1 + tyconToString(*thenType) + msg::kBranchesDiffer2 +
                          tyconToString(*elseType) + msg::kBranchesDiffer3};
        }
        TyconPtr common = commonType(thenType, elseType);
        Label writes = meet(meet(f.first.writes, f.second.writes), last.writes);
        if (cond.label == Label::Private) {
          if (f.first.writes == Label::Public || f.second.writes == Label::Public) {
            throw TypeError{msg::kSecretBranchWrites};
          }
          common = raiseToPrivate(common, thenType);
        }
        finish(std::move(common), writes);
        break;
      }

      case TermKind::Ref: {
        const auto& t = *static_cast<const Ref*>(f.term);
        if (f.stage == 0) {
          f.stage = 1;
          descend(t.init, f.context);
          break;
        }
        // Any alias may write the cell, so what it holds is trusted no more
        // than a written type.
        finish(makeTycon(Label::Public, TyRef{asCellContent(last.type)}), last.writes);
        break;
      }

      case TermKind::Deref: {
        const auto& t = *static_cast<const Deref*>(f.term);
        if (f.stage == 0) {
          f.stage = 1;
          descend(t.target, f.context);
          break;
        }
        const Tycon& r = *last.type;
        const TyRef* ref = std::get_if<TyRef>(&r.shape);
        if (ref == nullptr) throw TypeError{msg::kDerefNonRef + tyconToString(r)};
        if (r.label == Label::Private) throw Fail{msg::kSecretRefs};
        finish(ref->element, last.writes);
        break;
      }

      case TermKind::Assign: {
        const auto& t = *static_cast<const Assign*>(f.term);
        if (f.stage == 0) {
          f.stage = 1;
          descend(t.target, f.context);
          break;
        }
        if (f.stage == 1) {
          const Tycon& r = *last.type;
          if (shapeKind(r) != ShapeKind::Ref) throw TypeError{msg::kAssignNonRef + tyconToString(r)};
          if (r.label == Label::Private) throw Fail{msg::kSecretRefs};
          f.stage = 2;
          f.first = std::move(last);
          descend(t.newValue, f.context);
          break;
        }
        const Tycon& element = *std::get<TyRef>(f.first.type->shape).element;
        if (!sameType(*last.type, element)) {
          throw TypeError{msg::kAssignIncompatible1 + tyconToString(*last.type) +
                          msg::kAssignIncompatible2 + tyconToString(*f.first.type)};
        }
        finish(publicUnit(), meet(meet(f.first.writes, last.writes), element.label));
        break;
      }

      case TermKind::ArithOp: {
        const auto& t = *static_cast<const ArithOp*>(f.term);
        if (f.stage == 0) {
          f.stage = 1;
          descend(t.left, f.context);
          break;
        }
        if (f.stage == 1) {
          f.stage = 2;
          f.first = std::move(last);
          descend(t.right, f.context);
          break;
        }
        finish(arithResultType(t.op, *f.first.type, *last.type), meet(f.first.writes, last.writes));
        break;
      }

      case TermKind::CompareOp: {
        const auto& t = *static_cast<const CompareOp*>(f.term);
        if (f.stage == 0) {
          f.stage = 1;
          descend(t.left, f.context);
          break;
        }
        if (f.stage == 1) {
          f.stage = 2;
          f.first = std::move(last);
          descend(t.right, f.context);
          break;
        }
        finish(compareResultType(t.op, *f.first.type, *last.type),
               meet(f.first.writes, last.writes));
        break;
      }

      case TermKind::Coerce: {
        const auto& t = *static_cast<const Coerce*>(f.term);
        if (f.stage == 0) {
          f.stage = 1;
          descend(t.expr, f.context);
          break;
        }
        checkType(t.targetType);
        TyconPtr target = withWrittenEffects(t.targetType);
        if (!subtype(*last.type, *target)) {
          std::string message = msg::kCannotCoerce1 + tyconToString(*last.type) +
                                msg::kCannotCoerce2 + tyconToString(*t.targetType);
          if (subtypeIgnoringEffects(*last.type, *target)) message += msg::kCoerceEffectNote;
          throw TypeError{std::move(message)};
        }
        finish(std::move(target), last.writes);
        break;
      }
    }
  }
  return last;
}

}  // namespace

TypeAndWrites checkTermWrites(const TypeContext& context, const TermPtr& term) {
  return walk(context, *term);
}

TyconPtr checkTerm(const TypeContext& context, const TermPtr& term) {
  return walk(context, *term).type;
}

TyconPtr checkProgram(const TermPtr& program) { return checkTerm(TypeContext{}, program); }

TyconPtr arithResultType(ArithOperator, const Tycon& left, const Tycon& right) {
  // All five operators type alike.
  if (shapeKind(left) != ShapeKind::Int) throw TypeError{msg::kArithOperands};
  if (shapeKind(right) != ShapeKind::Int) throw TypeError{msg::kArithOperands};
  return makeTycon(joinLabel(left.label, right.label), TyInt{});
}

TyconPtr compareResultType(CompareOperator op, const Tycon& left, const Tycon& right) {
  switch (op) {
    case CompareOperator::Le:
    case CompareOperator::Ge:
    case CompareOperator::Lt:
    case CompareOperator::Gt:
      if (shapeKind(left) != ShapeKind::Int) throw TypeError{msg::kOrderOperands};
      if (shapeKind(right) != ShapeKind::Int) throw TypeError{msg::kOrderOperands};
      break;
    case CompareOperator::Eq:
      switch (shapeKind(left)) {
        case ShapeKind::Unit:
        case ShapeKind::Bool:
        case ShapeKind::Int:
          // Only shapes are compared; the labels may differ.
          if (shapeKind(right) != shapeKind(left)) throw TypeError{msg::kEqualityMismatch};
          break;
        case ShapeKind::Ref:
          if (shapeKind(right) != ShapeKind::Ref || !sameType(left, right)) {
            throw TypeError{msg::kEqualityMismatch};
          }
          break;
        case ShapeKind::Arrow:
          if (shapeKind(right) == ShapeKind::Arrow) throw TypeError{msg::kFunctionsIncomparable};
          throw TypeError{msg::kEqualityMismatch};
      }
      break;
  }
  return makeTycon(joinLabel(left.label, right.label), TyBool{});
}

}  // namespace varnel
