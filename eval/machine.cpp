// The run loop: a machine with an explicit continuation stack.
//
// The machine is either evaluating a code node in an activation (the slots
// of one function call) or returning a result to the frame on top of the
// stack. A result is one path (a value and a state, kept in registers) or a
// tree of paths (a Branch). Two sorts of frame exist:
//
// - Bind frames stand for "the next step, once on every path". One path
//   reaching one pops it and applies it. A Branch reaching one is bound side
//   by side: the frame becomes RebindThen (keeping the selector and the
//   whenFalse side) and a copy of it runs on whenTrue; the result goes to
//   RebindThen, which becomes RebindElse and runs the copy again on
//   whenFalse; the second result goes to RebindElse, which joins the two.
//   The copies carry a floor for the location counter: the largest counter
//   of the tree they descend, so every path continues from one number.
// - Outcome frames take a whole result: IfElse receives the then side's and
//   starts the else side from the saved state, IfJoin receives the else
//   side's and joins the two.
//
// A join (IfJoin, RebindElse) makes one path of two when both sides are one
// path each and their shapes agree (eval/merge.h); otherwise it builds a
// Branch around them. Either way the rest of the program then runs from the
// larger of the two location counters.
//
// Activations are written only by the `let` that owns a slot and by the call
// that creates them, and every continuation completes before the frame below
// it runs again, so a slot is always written on a path before it is read
// there. A function body runs as a tail step (its caller's frame is already
// gone or waits below), and the stack is a vector on the accounted heap: a
// program that keeps deepening it ends with the out-of-memory report or the
// time limit, never a native stack overflow.
#include <algorithm>
#include <vector>

#include "base/errors.h"
#include "eval/code.h"
#include "eval/eval.h"
#include "eval/merge.h"
#include "eval/primitives.h"
#include "eval/work.h"
#include "lang/messages.h"

namespace varnel {

namespace work {
std::uint64_t budget = 0;
std::uint64_t spent = 0;
bool counting = false;
void exhausted() { throw WorkBudgetExhausted{}; }
}  // namespace work

void setEvalWorkBudget(std::uint64_t steps) { work::budget = steps; }

namespace {

// The slots of one function call; see eval/code.h for their layout.
struct Activation final : RcObject {
  // An activation of `size` slots: the argument in slot 0, the captures
  // after it, the rest empty (eval/code.h). Each slot is constructed once,
  // with its final value. The program's own activation has no argument.
  static Rc<Activation> make(std::uint32_t size, const ValuePtr* argument = nullptr,
                             const ValuePtr* captures = nullptr, std::uint32_t count = 0) {
    void* block = poolAllocate(sizeof(Activation) + size * sizeof(ValuePtr));
    auto* a = new (block) Activation(size);
    ValuePtr* slots = a->slots();
    std::uint32_t i = 0;
    if (argument != nullptr) {
      new (slots) ValuePtr(*argument);
      i = 1;
      for (std::uint32_t k = 0; k < count; ++k, ++i) new (slots + i) ValuePtr(captures[k]);
    }
    for (; i < size; ++i) new (slots + i) ValuePtr();
    return Rc<Activation>(a);
  }
  ValuePtr* slots() const { return reinterpret_cast<ValuePtr*>(const_cast<Activation*>(this) + 1); }
  static void operator delete(Activation* a, std::destroying_delete_t) noexcept {
    const std::size_t bytes = sizeof(Activation) + a->size * sizeof(ValuePtr);
    a->~Activation();
    poolRelease(a, bytes);
  }

 private:
  explicit Activation(std::uint32_t n) : size(n) {}
  ~Activation() override {
    for (std::uint32_t i = size; i-- > 0;) slots()[i].~ValuePtr();
  }
  const std::uint32_t size;
};
using EnvPtr = Rc<Activation>;
static_assert(sizeof(Activation) % alignof(ValuePtr) == 0);

enum class FrameKind : unsigned char {
  // Bind frames (applied once per path).
  LetBody,       // code: body; number: slot; env
  AppFunction,   // code: argument; env
  AppArgument,   // value: the closure
  IfCondition,   // code: then side; code2: else side; env
  RefInit,       //
  DerefTarget,   //
  AssignTarget,  // code: new value; env
  AssignValue,   // number: location
  ArithLeft,     // op; code: right operand; env
  ArithRight,    // op; value: left operand
  OrderLeft,     // op; code: right operand; env
  OrderRight,    // op; value: left operand
  EqualLeft,     // code: right operand; env
  EqualRight,    // value: left operand
  // Outcome frames (take the whole result).
  IfElse,      // selector; code2: else side; env; state: where both sides start
  IfJoin,      // selector; saved: the then side's result
  RebindThen,  // rebound + the bind frame's fields; selector; outcome: whenFalse
  RebindElse,  // rebound + the bind frame's fields; selector; saved: the whenTrue result
};

bool isBindFrame(FrameKind k) { return k < FrameKind::IfElse; }

// A result: one path (tree null) or a Branch.
struct Result {
  ValuePtr value;
  EvalState state;
  OutcomePtr tree;
  std::int32_t nextLocation() const { return tree ? tree->nextLocation : state.nextLocation; }
};

struct Frame {
  FrameKind kind = FrameKind::LetBody;
  FrameKind rebound = FrameKind::LetBody;
  unsigned char op = 0;
  std::uint32_t selector = 0;
  std::int32_t number = 0;
  std::int32_t floor = 0;  // paths applied through this frame continue from at least this counter
  const Code* code = nullptr;
  const Code* code2 = nullptr;
  EnvPtr env{};
  ValuePtr value{};
  // IfElse: the state both sides start from. IfJoin, RebindElse: the saved
  // result (savedValue and state for one path, outcome for a tree).
  // RebindThen: outcome is the whenFalse side still to run.
  ValuePtr savedValue{};
  EvalState state{};
  OutcomePtr outcome{};

  Result takeSaved() { return Result{std::move(savedValue), std::move(state), std::move(outcome)}; }
  void save(Result&& r) {
    savedValue = std::move(r.value);
    state = std::move(r.state);
    outcome = std::move(r.tree);
  }
  // A copy of the bind frame this frame was made from, to run on one side.
  Frame bindCopy(FrameKind k) const {
    Frame f;
    f.kind = k;
    f.op = op;
    f.number = number;
    f.floor = floor;
    f.code = code;
    f.code2 = code2;
    f.env = env;
    f.value = value;
    return f;
  }
};

[[noreturn]] void impossible() { throw Fail{msg::kImpossibleBang}; }

// A tree node as a result: a Leaf becomes a path in registers.
Result resultOf(const OutcomePtr& node) {
  if (node->kind == OutcomeKind::Leaf) {
    const auto& leaf = static_cast<const Leaf&>(*node);
    return Result{leaf.value, leaf.state(), OutcomePtr()};
  }
  return Result{ValuePtr(), EvalState{}, node};
}

OutcomePtr treeOf(Result&& r) {
  if (r.tree) return std::move(r.tree);
  return OutcomePtr(new Leaf(std::move(r.value), r.state));
}

// The two sides of a split as one result; see the header comment.
Result join(std::uint32_t selector, Result&& whenTrue, Result&& whenFalse) {
  const std::int32_t next = std::max(whenTrue.nextLocation(), whenFalse.nextLocation());
  if (!whenTrue.tree && !whenFalse.tree &&
      shapesAgree(whenTrue.value, whenTrue.state.store, whenFalse.value, whenFalse.state.store)) {
    Joined j = joinSides(selector, whenTrue.value, whenTrue.state.store, whenFalse.value,
                         whenFalse.state.store);
    return Result{std::move(j.value), EvalState{next, std::move(j.store)}, OutcomePtr()};
  }
  return Result{ValuePtr(), EvalState{},
                OutcomePtr(new Branch(selector, next, treeOf(std::move(whenFalse)), treeOf(std::move(whenTrue))))};
}

const IntValue& asInt(const Value& v) {
  if (v.kind != ValueKind::Int) impossible();
  return static_cast<const IntValue&>(v);
}

// The value of a code node that needs no evaluation step (a constant or a
// slot), or null. Such operands are read in place instead of being
// returned through a frame; the order of effects and checks is unchanged
// because reading them has none.
const ValuePtr* immediate(const Code* code, const EnvPtr& env) {
  switch (code->kind) {
    case CodeKind::Const:
      return &code->constant;
    case CodeKind::Local:
      return &env->slots()[code->slot];
    case CodeKind::Lambda:
    case CodeKind::App:
    case CodeKind::Let:
    case CodeKind::If:
    case CodeKind::Ref:
    case CodeKind::Deref:
    case CodeKind::Assign:
    case CodeKind::Arith:
    case CodeKind::Order:
    case CodeKind::Equal:
      break;
  }
  return nullptr;
}

Frame& push(std::vector<Frame>& stack, FrameKind kind, const Code* code, EnvPtr env) {
  Frame& f = stack.emplace_back();
  f.kind = kind;
  f.code = code;
  f.env = std::move(env);
  return f;
}

// A call of `closure` on `argument`: `env` becomes the new activation and the
// body is returned, to run as the next step.
const Code* enter(const ClosureValue& closure, const ValuePtr& argument, EnvPtr& env) {
  const FunctionCode& function = *closure.function;
  env = Activation::make(function.frameSize, &argument, closure.captures(), closure.count);
  return function.body;
}

// An operator on two evaluated operands (the left one already checked).
ValuePtr operate(CodeKind kind, unsigned char op, const Value& left, const Value& right) {
  switch (kind) {
    case CodeKind::Arith:
      return arithmetic(static_cast<ArithOperator>(op), static_cast<const IntValue&>(left),
                        asInt(right));
    case CodeKind::Order:
      return ordering(static_cast<CompareOperator>(op), static_cast<const IntValue&>(left),
                      asInt(right));
    case CodeKind::Equal:
    case CodeKind::Const:
    case CodeKind::Local:
    case CodeKind::Lambda:
    case CodeKind::App:
    case CodeKind::Let:
    case CodeKind::If:
    case CodeKind::Ref:
    case CodeKind::Deref:
    case CodeKind::Assign:
      break;
  }
  return equality(left, right);
}

}  // namespace

OutcomePtr runProgram(const Program& program) {
  struct Counting {
    Counting() {
      work::spent = 0;
      work::counting = true;
    }
    ~Counting() { work::counting = false; }
  } counting;

  std::vector<Frame> stack;
  const Code* c = program.main->body;
  EnvPtr env = Activation::make(program.main->frameSize);
  Result r;  // the result being returned, once `returning`
  EvalState& s = r.state;  // the state of the path being evaluated
  bool returning = false;

  for (;;) {
    work::step();
    if (!returning) {
      const Code& n = *c;
      switch (n.kind) {
        case CodeKind::Const:
          r.value = n.constant;
          returning = true;
          break;
        case CodeKind::Local:
          r.value = env->slots()[n.slot];
          returning = true;
          break;
        case CodeKind::Lambda: {
          const auto count = static_cast<std::uint32_t>(n.captureSlots.size());
          Rc<ClosureValue> closure = ClosureValue::make(n.function, count);
          for (std::uint32_t i = 0; i < count; ++i) closure->captureSlot(i) = env->slots()[n.captureSlots[i]];
          r.value = std::move(closure);
          returning = true;
          break;
        }
        case CodeKind::App: {
          const ValuePtr* function = immediate(n.a, env);
          if (function == nullptr) {
            push(stack, FrameKind::AppFunction, n.b, env);
            c = n.a;
            break;
          }
          // The function must be checked before its argument is evaluated.
          if ((*function)->kind != ValueKind::Closure) throw Fail{msg::kImpossible};
          if (const ValuePtr* argument = immediate(n.b, env)) {
            c = enter(static_cast<const ClosureValue&>(**function), *argument, env);
            break;
          }
          push(stack, FrameKind::AppArgument, nullptr, EnvPtr()).value = *function;
          c = n.b;
          break;
        }
        case CodeKind::Let:
          if (const ValuePtr* bound = immediate(n.a, env)) {
            env->slots()[n.slot] = *bound;
            c = n.b;
            break;
          }
          push(stack, FrameKind::LetBody, n.b, env).number = static_cast<std::int32_t>(n.slot);
          c = n.a;
          break;
        case CodeKind::If: {
          const ValuePtr* condition = immediate(n.a, env);
          if (condition == nullptr) {
            push(stack, FrameKind::IfCondition, n.b, env).code2 = n.c;
            c = n.a;
            break;
          }
          if ((*condition)->kind != ValueKind::Bool) impossible();
          Frame& f = push(stack, FrameKind::IfElse, nullptr, env);
          f.code2 = n.c;
          f.selector = static_cast<const BoolValue&>(**condition).payload;
          f.state = s;
          c = n.b;
          break;
        }
        case CodeKind::Ref:
          push(stack, FrameKind::RefInit, nullptr, EnvPtr());
          c = n.a;
          break;
        case CodeKind::Deref:
          if (const ValuePtr* target = immediate(n.a, env)) {
            if ((*target)->kind != ValueKind::Loc) impossible();
            r.value = lookupLocation(s, static_cast<const LocValue&>(**target).location);
            returning = true;
            break;
          }
          push(stack, FrameKind::DerefTarget, nullptr, EnvPtr());
          c = n.a;
          break;
        case CodeKind::Assign:
          if (const ValuePtr* target = immediate(n.a, env)) {
            if ((*target)->kind != ValueKind::Loc) impossible();
            push(stack, FrameKind::AssignValue, nullptr, EnvPtr()).number =
                static_cast<const LocValue&>(**target).location;
            c = n.b;
            break;
          }
          push(stack, FrameKind::AssignTarget, n.b, env);
          c = n.a;
          break;
        case CodeKind::Arith:
        case CodeKind::Order:
        case CodeKind::Equal: {
          const bool equal = n.kind == CodeKind::Equal;
          const ValuePtr* left = immediate(n.a, env);
          if (left == nullptr) {
            push(stack, equal ? FrameKind::EqualLeft : n.kind == CodeKind::Arith ? FrameKind::ArithLeft : FrameKind::OrderLeft,
                 n.b, env)
                .op = n.op;
            c = n.a;
            break;
          }
          if (!equal) asInt(**left);
          if (const ValuePtr* right = immediate(n.b, env)) {
            r.value = operate(n.kind, n.op, **left, **right);
            returning = true;
            break;
          }
          Frame& f = push(stack, equal ? FrameKind::EqualRight : n.kind == CodeKind::Arith ? FrameKind::ArithRight : FrameKind::OrderRight,
                          nullptr, EnvPtr());
          f.op = n.op;
          f.value = *left;
          c = n.b;
          break;
        }
      }
      continue;
    }

    if (stack.empty()) return treeOf(std::move(r));
    Frame& top = stack.back();

    if (!isBindFrame(top.kind)) {
      switch (top.kind) {
        case FrameKind::IfElse: {
          EvalState start = std::move(top.state);
          top.kind = FrameKind::IfJoin;
          top.save(std::move(r));
          r = Result{};
          s = std::move(start);
          c = top.code2;
          env = std::move(top.env);
          returning = false;
          break;
        }
        case FrameKind::IfJoin:
          r = join(top.selector, top.takeSaved(), std::move(r));
          stack.pop_back();
          break;
        case FrameKind::RebindThen: {
          OutcomePtr whenFalse = std::move(top.outcome);
          top.kind = FrameKind::RebindElse;
          top.save(std::move(r));
          Frame again = top.bindCopy(top.rebound);
          stack.push_back(std::move(again));
          r = resultOf(whenFalse);
          break;
        }
        case FrameKind::RebindElse:
          r = join(top.selector, top.takeSaved(), std::move(r));
          stack.pop_back();
          break;
        case FrameKind::LetBody:
        case FrameKind::AppFunction:
        case FrameKind::AppArgument:
        case FrameKind::IfCondition:
        case FrameKind::RefInit:
        case FrameKind::DerefTarget:
        case FrameKind::AssignTarget:
        case FrameKind::AssignValue:
        case FrameKind::ArithLeft:
        case FrameKind::ArithRight:
        case FrameKind::OrderLeft:
        case FrameKind::OrderRight:
        case FrameKind::EqualLeft:
        case FrameKind::EqualRight:
          break;  // bind frames are handled below
      }
      continue;
    }

    if (r.tree) {
      // A Branch: the frame runs on each side, whenTrue first.
      OutcomePtr tree = std::move(r.tree);
      const auto& branch = static_cast<const Branch&>(*tree);
      const std::int32_t floor = std::max(top.floor, branch.nextLocation);
      Frame again = top.bindCopy(top.kind);
      again.floor = floor;
      top.rebound = top.kind;
      top.kind = FrameKind::RebindThen;
      top.selector = branch.selector;
      top.floor = floor;
      top.outcome = branch.whenFalse;
      r = resultOf(branch.whenTrue);
      stack.push_back(std::move(again));
      continue;
    }

    // One path: apply the frame to its value and state. A frame followed by
    // another step is turned into that step's frame in place.
    if (s.nextLocation < top.floor) s.nextLocation = top.floor;
    ValuePtr v = std::move(r.value);
    Frame& f = top;
    switch (f.kind) {
      case FrameKind::LetBody:
        env = std::move(f.env);
        env->slots()[f.number] = std::move(v);
        c = f.code;
        stack.pop_back();
        returning = false;
        break;
      case FrameKind::AppFunction:
        // The function must be checked before its argument is evaluated.
        if (v->kind != ValueKind::Closure) throw Fail{msg::kImpossible};
        f.kind = FrameKind::AppArgument;
        f.floor = 0;
        f.value = std::move(v);
        c = f.code;
        env = std::move(f.env);
        returning = false;
        break;
      case FrameKind::AppArgument:
        c = enter(static_cast<const ClosureValue&>(*f.value), v, env);
        stack.pop_back();
        returning = false;
        break;
      case FrameKind::IfCondition:
        if (v->kind != ValueKind::Bool) impossible();
        // The payload is copied into the frame, never examined.
        f.kind = FrameKind::IfElse;
        f.floor = 0;
        f.selector = static_cast<const BoolValue&>(*v).payload;
        f.state = s;
        env = f.env;
        c = f.code;
        returning = false;
        break;
      case FrameKind::RefInit: {
        Allocation a = allocateLocation(s, std::move(v));
        r.value = std::move(a.location);
        s = std::move(a.state);
        stack.pop_back();
        break;
      }
      case FrameKind::DerefTarget:
        if (v->kind != ValueKind::Loc) impossible();
        r.value = lookupLocation(s, static_cast<const LocValue&>(*v).location);
        stack.pop_back();
        break;
      case FrameKind::AssignTarget:
        if (v->kind != ValueKind::Loc) impossible();
        f.kind = FrameKind::AssignValue;
        f.floor = 0;
        f.number = static_cast<const LocValue&>(*v).location;
        c = f.code;
        env = std::move(f.env);
        returning = false;
        break;
      case FrameKind::AssignValue:
        s = updateLocation(s, f.number, std::move(v));
        r.value = makeUnit();
        stack.pop_back();
        break;
      case FrameKind::ArithLeft:
      case FrameKind::OrderLeft:
      case FrameKind::EqualLeft:
        // Equality examines kinds only once both operands are evaluated.
        if (f.kind != FrameKind::EqualLeft) asInt(*v);
        f.kind = f.kind == FrameKind::ArithLeft   ? FrameKind::ArithRight
                 : f.kind == FrameKind::OrderLeft ? FrameKind::OrderRight
                                                  : FrameKind::EqualRight;
        f.floor = 0;
        f.value = std::move(v);
        c = f.code;
        env = std::move(f.env);
        returning = false;
        break;
      case FrameKind::ArithRight:
        r.value = operate(CodeKind::Arith, f.op, *f.value, *v);
        stack.pop_back();
        break;
      case FrameKind::OrderRight:
        r.value = operate(CodeKind::Order, f.op, *f.value, *v);
        stack.pop_back();
        break;
      case FrameKind::EqualRight:
        r.value = operate(CodeKind::Equal, f.op, *f.value, *v);
        stack.pop_back();
        break;
      case FrameKind::IfElse:
      case FrameKind::IfJoin:
      case FrameKind::RebindThen:
      case FrameKind::RebindElse:
        break;  // outcome frames were handled above
    }
  }
}

}  // namespace varnel
