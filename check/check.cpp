#include "check/check.h"

#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "lang/messages.h"
#include "lang/problem.h"

namespace varnel {
namespace {

// Write labels combine by meet: one sub-term that may write a public
// reference makes the whole term one that may.
Label meet(Label a, Label b) { return a == Label::Public || b == Label::Public ? Label::Public : Label::Private; }

// One level of a covariant spine (a type and, repeatedly, its codomain) as
// it is to be rebuilt: the function type found there and the label and
// effect the rebuilt level gets.
struct SpineLevel {
  const TyconPtr* arrow;
  Label label;
  Label effect;
};

// Rebuilds a spine from the inside out: `end` replaces the type after the
// last level, and every level keeps its domain and takes its new label and
// effect. A level whose label, effect and codomain come out unchanged is
// shared rather than copied, so a spine that needs no change costs no
// allocation.
TyconPtr rebuildSpine(const std::vector<SpineLevel>& spine, TyconPtr end) {
  TyconPtr result = std::move(end);
  for (std::size_t i = spine.size(); i-- > 0;) {
    const TyconPtr& level = *spine[i].arrow;
    const TyArrow& a = std::get<TyArrow>(level->shape);
    if (result == a.codomain && level->label == spine[i].label && a.effect == spine[i].effect) {
      result = level;
    } else {
      result = makeTycon(spine[i].label, TyArrow{a.domain, std::move(result), spine[i].effect});
    }
  }
  return result;
}

// The type of an `if` whose branches have the same type: the then-branch type,
// except that each function type on its covariant spine gets the meet of the
// two branches' effects there, since either function may be the one chosen.
// Domains need no merging: they are written types, identical in both
// branches.
TyconPtr commonType(const TyconPtr& thenType, const TyconPtr& elseType) {
  std::vector<SpineLevel> spine;
  const TyconPtr* t = &thenType;
  const Tycon* e = elseType.get();
  while (const TyArrow* ta = std::get_if<TyArrow>(&(*t)->shape)) {
    const TyArrow& ea = std::get<TyArrow>(e->shape);
    spine.push_back(SpineLevel{t, (*t)->label, meet(ta->effect, ea.effect)});
    t = &ta->codomain;
    e = ea.codomain.get();
  }
  return rebuildSpine(spine, *t);
}

// Every type the checker builds is in written form (each function type's
// effect equal to its label) except along covariant spines: a literal's
// inferred effect and the merged effects of an `if` sit on the type itself
// and its codomains, never inside a domain or a reference element, since
// those only ever hold written types and cell contents. So the content of a
// new cell is put in written form by fixing its spine alone, in time
// proportional to the spine rather than the whole type.
TyconPtr asCellContent(const TyconPtr& t) {
  std::vector<SpineLevel> spine;
  const TyconPtr* cur = &t;
  while (const TyArrow* a = std::get_if<TyArrow>(&(*cur)->shape)) {
    spine.push_back(SpineLevel{cur, (*cur)->label, (*cur)->label});
    cur = &a->codomain;
  }
  return rebuildSpine(spine, *cur);
}

// The type of an `if` on a private condition: which branch was taken is
// secret, so the value chosen must be private. Unit, bool and int become
// private; a function becomes a private function with a raised codomain,
// which is sound only if it writes no public reference; a reference cannot
// be raised (its identity would reveal the branch). `thenType` names the
// type in the refusal.
TyconPtr raiseToPrivate(const TyconPtr& common, const TyconPtr& thenType) {
  std::vector<SpineLevel> spine;
  const TyconPtr* t = &common;
  for (;;) {
    const Tycon& cur = **t;
    switch (shapeKind(cur)) {
      case ShapeKind::Unit:
      case ShapeKind::Bool:
      case ShapeKind::Int:
        break;
      case ShapeKind::Ref:
        raiseTypeRefusal({ProblemKind::SecretBranchChooses, {}, {}, thenType, {}});
      case ShapeKind::Arrow: {
        const TyArrow& a = std::get<TyArrow>(cur.shape);
        if (a.effect != Label::Private) {
          raiseTypeRefusal({ProblemKind::SecretBranchChooses, {}, {}, thenType, {}});
        }
        spine.push_back(SpineLevel{t, Label::Private, Label::Private});
        t = &a.codomain;
        continue;
      }
    }
    break;
  }
  TyconPtr end = (*t)->label == Label::Private ? *t : makeTycon(Label::Private, (*t)->shape);
  return rebuildSpine(spine, std::move(end));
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

// The walk: one rule per term kind, each run as a frame of a heap stack.
// A rule with sub-terms left asks for the next one (descend) and is resumed
// with its result in `last_` once that sub-term is typed; a rule with none
// left gives its own result (finish). Either ends the rule's step: both may
// move the frames, so a rule takes what it needs from its frame first.
class Walk {
 public:
  Walk(CheckObserver* observer, ConditionLabels* conditions) : observer_(observer), conditions_(conditions) {}

  TypeAndWrites run(const TypeContext& context, const Term& root) {
    stack_.push_back(Frame{&root, context});
    if (observer_ == nullptr) {
      while (!stack_.empty()) step(stack_.back());
    } else {
      try {
        while (!stack_.empty()) step(stack_.back());
      } catch (...) {
        if (!stack_.empty()) observer_->failedAt(*stack_.back().term);
        throw;
      }
    }
    // Only a walk that typed everything makes the labels usable.
    if (conditions_ != nullptr) conditions_->finish();
    return std::move(last_);
  }

 private:
  void step(Frame& f) {
    switch (f.term->kind) {
      case TermKind::Unit:
        return finish(publicUnit(), Label::Private);
      case TermKind::BoolLit:
        return finish(publicBool(), Label::Private);
      case TermKind::IntLit:
        return finish(publicInt(), Label::Private);
      case TermKind::Var:
        return finish(f.context.lookup(static_cast<const Var*>(f.term)->id), Label::Private);
      case TermKind::Lambda:
        return lambda(f, *static_cast<const Lambda*>(f.term));
      case TermKind::App:
        return app(f, *static_cast<const App*>(f.term));
      case TermKind::Let:
        return let(f, *static_cast<const Let*>(f.term));
      case TermKind::If:
        return ifThenElse(f, *static_cast<const If*>(f.term));
      case TermKind::Ref:
        return ref(f, *static_cast<const Ref*>(f.term));
      case TermKind::Deref:
        return deref(f, *static_cast<const Deref*>(f.term));
      case TermKind::Assign:
        return assign(f, *static_cast<const Assign*>(f.term));
      case TermKind::ArithOp:
        return arith(f, *static_cast<const ArithOp*>(f.term));
      case TermKind::CompareOp:
        return compare(f, *static_cast<const CompareOp*>(f.term));
      case TermKind::Coerce:
        return coerce(f, *static_cast<const Coerce*>(f.term));
    }
  }

  // The current frame's result: its rule's writes met with the writes of
  // the `let` bounds it replaced.
  void finish(TyconPtr type, Label writes) {
    if (observer_ != nullptr) observer_->typed(*stack_.back().term, TypeAndWrites{type, writes});
    last_ = TypeAndWrites{std::move(type), meet(writes, stack_.back().carry)};
    stack_.pop_back();
  }
  void descend(const TermPtr& child, TypeContext childContext) {
    stack_.push_back(Frame{child.get(), std::move(childContext)});
  }
  // Keeps the result of the sub-term typed last in `slot` and asks for the
  // next sub-term.
  void keepAndDescend(TypeAndWrites& slot, const TermPtr& child, const TypeContext& context) {
    slot = std::move(last_);
    descend(child, context);
  }

  // The body under the parameter's written type. Building a function writes
  // nothing; calling it writes what its body writes.
  void lambda(Frame& f, const Lambda& t) {
    if (f.stage == 0) {
      f.stage = 1;
      f.first.type = withWrittenEffects(t.paramType);
      if (observer_ != nullptr) observer_->bound(t.param, f.first.type);
      return descend(t.body, f.context.bind(t.param, f.first.type));
    }
    checkType(t.paramType);
    finish(makeTycon(Label::Public, TyArrow{f.first.type, last_.type, last_.writes}), Label::Private);
  }

  // The argument, then the function; the argument's type must be the
  // domain's. The call writes what both sides and the function's effect
  // write.
  void app(Frame& f, const App& t) {
    switch (f.stage) {
      case 0:
        f.stage = 1;
        return descend(t.argument, f.context);
      case 1:
        f.stage = 2;
        return keepAndDescend(f.first, t.function, f.context);
    }
    const TyconPtr& fn = last_.type;
    const TyArrow* arrow = std::get_if<TyArrow>(&fn->shape);
    if (arrow == nullptr) {
      raiseTypeRefusal({ProblemKind::ApplyNonFunction, {}, {}, fn, {}});
    }
    if (!sameType(*arrow->domain, *f.first.type)) {
      raiseTypeRefusal({ProblemKind::BadArgument, {}, {}, arrow->domain, f.first.type});
    }
    finish(arrow->codomain, meet(meet(last_.writes, f.first.writes), arrow->effect));
  }

  // The bound term, then the body with the variable bound to its type. The
  // body is a tail step: this frame becomes the body's frame, carrying the
  // bound term's writes, so chains of lets do not grow the stack.
  void let(Frame& f, const Let& t) {
    if (f.stage == 0) {
      f.stage = 1;
      return descend(t.bound, f.context);
    }
    f.carry = meet(f.carry, last_.writes);
    if (observer_ != nullptr) observer_->bound(t.var, last_.type);
    f.context = f.context.bind(t.var, std::move(last_.type));
    f.term = t.body.get();
    f.stage = 0;
  }

  // Then branch, else branch, condition. The branches must have the same
  // type; on a private condition they must write no public reference and
  // the result is raised to private.
  void ifThenElse(Frame& f, const If& t) {
    switch (f.stage) {
      case 0:
        f.stage = 1;
        return descend(t.thenBranch, f.context);
      case 1:
        f.stage = 2;
        return keepAndDescend(f.first, t.elseBranch, f.context);
      case 2:
        f.stage = 3;
        return keepAndDescend(f.second, t.condition, f.context);
    }
    const Tycon& cond = *last_.type;
    const TyconPtr& thenType = f.first.type;
    const TyconPtr& elseType = f.second.type;
    if (shapeKind(cond) != ShapeKind::Bool) {
      raiseTypeRefusal({ProblemKind::ConditionNotBool, {}, {}, last_.type, {}});
    }
    if (!sameType(*elseType, *thenType)) {
      raiseTypeRefusal({ProblemKind::BranchesDiffer, {}, {}, thenType, elseType});
    }
    if (conditions_ != nullptr) conditions_->note(t, cond.label);
    TyconPtr common = commonType(thenType, elseType);
    Label writes = meet(meet(f.first.writes, f.second.writes), last_.writes);
    if (cond.label == Label::Private) {
      if (f.first.writes == Label::Public || f.second.writes == Label::Public) {
        raiseTypeRefusal({ProblemKind::SecretBranchWrites, {}, {}, {}, {}});
      }
      common = raiseToPrivate(common, thenType);
    }
    finish(std::move(common), writes);
  }

  // A public reference to the initial value. Any alias may write the cell,
  // so what it holds is trusted no more than a written type.
  void ref(Frame& f, const Ref& t) {
    if (f.stage == 0) {
      f.stage = 1;
      return descend(t.init, f.context);
    }
    finish(makeTycon(Label::Public, TyRef{asCellContent(last_.type)}), last_.writes);
  }

  // The element type of a public reference.
  void deref(Frame& f, const Deref& t) {
    if (f.stage == 0) {
      f.stage = 1;
      return descend(t.target, f.context);
    }
    const Tycon& r = *last_.type;
    const TyRef* cell = std::get_if<TyRef>(&r.shape);
    if (cell == nullptr) raiseTypeRefusal({ProblemKind::DerefNonRef, {}, {}, last_.type, {}});
    if (r.label == Label::Private) raiseSecretRefs();
    finish(cell->element, last_.writes);
  }

  // The target, which must be a public reference, then the new value, which
  // must have the element type. Writing a public element is a public write.
  void assign(Frame& f, const Assign& t) {
    switch (f.stage) {
      case 0:
        f.stage = 1;
        return descend(t.target, f.context);
      case 1: {
        const Tycon& r = *last_.type;
        if (shapeKind(r) != ShapeKind::Ref) raiseTypeRefusal({ProblemKind::AssignNonRef, {}, {}, last_.type, {}});
        if (r.label == Label::Private) raiseSecretRefs();
        f.stage = 2;
        return keepAndDescend(f.first, t.newValue, f.context);
      }
    }
    const Tycon& element = *std::get<TyRef>(f.first.type->shape).element;
    if (!sameType(*last_.type, element)) {
      raiseTypeRefusal({ProblemKind::AssignIncompatible, {}, {}, last_.type, f.first.type});
    }
    finish(publicUnit(), meet(meet(f.first.writes, last_.writes), element.label));
  }

  // Left operand, then right: true once both are checked (the left's
  // result kept in f.first, the right's in last_).
  bool operands(Frame& f, const TermPtr& left, const TermPtr& right) {
    switch (f.stage) {
      case 0:
        f.stage = 1;
        descend(left, f.context);
        return false;
      case 1:
        f.stage = 2;
        keepAndDescend(f.first, right, f.context);
        return false;
    }
    return true;
  }

  // The type is arithResultType's.
  void arith(Frame& f, const ArithOp& t) {
    if (!operands(f, t.left, t.right)) return;
    finish(arithResultType(t.op, *f.first.type, *last_.type), meet(f.first.writes, last_.writes));
  }

  // The type is compareResultType's.
  void compare(Frame& f, const CompareOp& t) {
    if (!operands(f, t.left, t.right)) return;
    finish(compareResultType(t.op, *f.first.type, *last_.type), meet(f.first.writes, last_.writes));
  }

  // The written target type, which the operand's type must be a subtype of;
  // a refusal caused by effects alone says so.
  void coerce(Frame& f, const Coerce& t) {
    if (f.stage == 0) {
      f.stage = 1;
      return descend(t.expr, f.context);
    }
    checkType(t.targetType);
    TyconPtr target = withWrittenEffects(t.targetType);
    if (!subtype(*last_.type, *target)) {
      raiseTypeRefusal({ProblemKind::CannotCoerce, {}, {}, last_.type, t.targetType,
                        subtypeIgnoringEffects(*last_.type, *target)});
    }
    finish(std::move(target), last_.writes);
  }

  CheckObserver* observer_;
  ConditionLabels* conditions_;
  std::vector<Frame> stack_;
  // The result of the frame that finished last: the sub-term its parent
  // asked for.
  TypeAndWrites last_{};
};

TypeAndWrites walk(const TypeContext& context, const Term& root, CheckObserver* observer = nullptr,
                   ConditionLabels* conditions = nullptr) {
  return Walk(observer, conditions).run(context, root);
}

}  // namespace

TypeAndWrites checkTermWrites(const TypeContext& context, const TermPtr& term) { return walk(context, *term); }

TyconPtr checkTerm(const TypeContext& context, const TermPtr& term) { return walk(context, *term).type; }

TypeAndWrites checkTermObserved(const TypeContext& context, const TermPtr& term, CheckObserver& observer,
                                ConditionLabels* conditions) {
  return walk(context, *term, &observer, conditions);
}

TyconPtr checkProgram(const TermPtr& program, ConditionLabels* conditions) {
  return walk(TypeContext{}, *program, nullptr, conditions).type;
}

TyconPtr arithResultType(ArithOperator, const Tycon& left, const Tycon& right) {
  // All five operators type alike.
  if (shapeKind(left) != ShapeKind::Int) raiseTypeRefusal({ProblemKind::ArithOperands, {}, {}, {}, {}});
  if (shapeKind(right) != ShapeKind::Int) raiseTypeRefusal({ProblemKind::ArithOperands, {}, {}, {}, {}});
  return makeTycon(joinLabel(left.label, right.label), TyInt{});
}

TyconPtr compareResultType(CompareOperator op, const Tycon& left, const Tycon& right) {
  switch (op) {
    case CompareOperator::Le:
    case CompareOperator::Ge:
    case CompareOperator::Lt:
    case CompareOperator::Gt:
      if (shapeKind(left) != ShapeKind::Int) raiseTypeRefusal({ProblemKind::OrderOperands, {}, {}, {}, {}});
      if (shapeKind(right) != ShapeKind::Int) raiseTypeRefusal({ProblemKind::OrderOperands, {}, {}, {}, {}});
      break;
    case CompareOperator::Eq:
      switch (shapeKind(left)) {
        case ShapeKind::Unit:
        case ShapeKind::Bool:
        case ShapeKind::Int:
          // Only shapes are compared; the labels may differ.
          if (shapeKind(right) != shapeKind(left)) raiseTypeRefusal({ProblemKind::EqualityMismatch, {}, {}, {}, {}});
          break;
        case ShapeKind::Ref:
          if (shapeKind(right) != ShapeKind::Ref || !sameType(left, right)) {
            raiseTypeRefusal({ProblemKind::EqualityMismatch, {}, {}, {}, {}});
          }
          break;
        case ShapeKind::Arrow:
          if (shapeKind(right) == ShapeKind::Arrow) raiseTypeRefusal({ProblemKind::FunctionsIncomparable, {}, {}, {}, {}});
          raiseTypeRefusal({ProblemKind::EqualityMismatch, {}, {}, {}, {}});
      }
      break;
  }
  return makeTycon(joinLabel(left.label, right.label), TyBool{});
}

}  // namespace varnel
