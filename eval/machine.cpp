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
  static Rc<Activation> make(std::uint32_t size) {
    void* block = poolAllocate(sizeof(Activation) + size * sizeof(ValuePtr));
    auto* a = new (block) Activation(size);
    for (std::uint32_t i = 0; i < size; ++i) new (a->slots() + i) ValuePtr();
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
  EvalState state{};
  OutcomePtr outcome{};
  Result saved{};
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

const IntValue& asInt(const ValuePtr& v) {
  if (v->kind != ValueKind::Int) impossible();
  return static_cast<const IntValue&>(*v);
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
        case CodeKind::App:
          stack.push_back(Frame{.kind = FrameKind::AppFunction, .code = n.b, .env = env});
          c = n.a;
          break;
        case CodeKind::Let:
          stack.push_back(Frame{.kind = FrameKind::LetBody, .number = static_cast<std::int32_t>(n.slot),
                                .code = n.b, .env = env});
          c = n.a;
          break;
        case CodeKind::If:
          stack.push_back(Frame{.kind = FrameKind::IfCondition, .code = n.b, .code2 = n.c, .env = env});
          c = n.a;
          break;
        case CodeKind::Ref:
          stack.push_back(Frame{.kind = FrameKind::RefInit});
          c = n.a;
          break;
        case CodeKind::Deref:
          stack.push_back(Frame{.kind = FrameKind::DerefTarget});
          c = n.a;
          break;
        case CodeKind::Assign:
          stack.push_back(Frame{.kind = FrameKind::AssignTarget, .code = n.b, .env = env});
          c = n.a;
          break;
        case CodeKind::Arith:
          stack.push_back(Frame{.kind = FrameKind::ArithLeft, .op = n.op, .code = n.b, .env = env});
          c = n.a;
          break;
        case CodeKind::Order:
          stack.push_back(Frame{.kind = FrameKind::OrderLeft, .op = n.op, .code = n.b, .env = env});
          c = n.a;
          break;
        case CodeKind::Equal:
          stack.push_back(Frame{.kind = FrameKind::EqualLeft, .code = n.b, .env = env});
          c = n.a;
          break;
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
          top.saved = std::move(r);
          r = Result{};
          s = std::move(start);
          c = top.code2;
          env = std::move(top.env);
          returning = false;
          break;
        }
        case FrameKind::IfJoin:
          r = join(top.selector, std::move(top.saved), std::move(r));
          stack.pop_back();
          break;
        case FrameKind::RebindThen: {
          OutcomePtr whenFalse = std::move(top.outcome);
          top.kind = FrameKind::RebindElse;
          top.saved = std::move(r);
          Frame again;
          again.kind = top.rebound;
          again.op = top.op;
          again.number = top.number;
          again.floor = top.floor;
          again.code = top.code;
          again.code2 = top.code2;
          again.env = top.env;
          again.value = top.value;
          stack.push_back(std::move(again));
          r = resultOf(whenFalse);
          break;
        }
        case FrameKind::RebindElse:
          r = join(top.selector, std::move(top.saved), std::move(r));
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
      Frame again;
      again.kind = top.kind;
      again.op = top.op;
      again.number = top.number;
      again.floor = floor;
      again.code = top.code;
      again.code2 = top.code2;
      again.env = top.env;
      again.value = top.value;
      top.rebound = top.kind;
      top.kind = FrameKind::RebindThen;
      top.selector = branch.selector;
      top.floor = floor;
      top.outcome = branch.whenFalse;
      r = resultOf(branch.whenTrue);
      stack.push_back(std::move(again));
      continue;
    }

    // One path: apply the frame to its value and state.
    if (s.nextLocation < top.floor) s.nextLocation = top.floor;
    Frame f = std::move(top);
    stack.pop_back();
    ValuePtr v = std::move(r.value);
    returning = false;
    switch (f.kind) {
      case FrameKind::LetBody:
        env = std::move(f.env);
        env->slots()[f.number] = std::move(v);
        c = f.code;
        break;
      case FrameKind::AppFunction:
        // The function must be checked before its argument is evaluated.
        if (v->kind != ValueKind::Closure) throw Fail{msg::kImpossible};
        stack.push_back(Frame{.kind = FrameKind::AppArgument, .value = std::move(v)});
        c = f.code;
        env = std::move(f.env);
        break;
      case FrameKind::AppArgument: {
        const auto& closure = static_cast<const ClosureValue&>(*f.value);
        const FunctionCode& function = *closure.function;
        env = Activation::make(function.frameSize);
        ValuePtr* slots = env->slots();
        slots[0] = std::move(v);
        for (std::uint32_t i = 0; i < closure.count; ++i) slots[1 + i] = closure.captures()[i];
        c = function.body;
        break;
      }
      case FrameKind::IfCondition:
        if (v->kind != ValueKind::Bool) impossible();
        // The payload is copied into the frame, never examined.
        stack.push_back(Frame{.kind = FrameKind::IfElse,
                              .selector = static_cast<const BoolValue&>(*v).payload,
                              .code2 = f.code2,
                              .env = f.env,
                              .state = s});
        c = f.code;
        env = std::move(f.env);
        break;
      case FrameKind::RefInit: {
        Allocation a = allocateLocation(s, std::move(v));
        r.value = std::move(a.location);
        s = std::move(a.state);
        returning = true;
        break;
      }
      case FrameKind::DerefTarget:
        if (v->kind != ValueKind::Loc) impossible();
        r.value = lookupLocation(s, static_cast<const LocValue&>(*v).location);
        returning = true;
        break;
      case FrameKind::AssignTarget:
        if (v->kind != ValueKind::Loc) impossible();
        stack.push_back(
            Frame{.kind = FrameKind::AssignValue, .number = static_cast<const LocValue&>(*v).location});
        c = f.code;
        env = std::move(f.env);
        break;
      case FrameKind::AssignValue:
        s = updateLocation(s, f.number, std::move(v));
        r.value = makeUnit();
        returning = true;
        break;
      case FrameKind::ArithLeft:
      case FrameKind::OrderLeft:
        asInt(v);
        stack.push_back(Frame{.kind = f.kind == FrameKind::ArithLeft ? FrameKind::ArithRight
                                                                     : FrameKind::OrderRight,
                              .op = f.op,
                              .value = std::move(v)});
        c = f.code;
        env = std::move(f.env);
        break;
      case FrameKind::ArithRight:
        r.value = arithmetic(static_cast<ArithOperator>(f.op), asInt(f.value), asInt(v));
        returning = true;
        break;
      case FrameKind::OrderRight:
        r.value = ordering(static_cast<CompareOperator>(f.op), asInt(f.value), asInt(v));
        returning = true;
        break;
      case FrameKind::EqualLeft:
        // Kinds are examined only once both operands are evaluated.
        stack.push_back(Frame{.kind = FrameKind::EqualRight, .value = std::move(v)});
        c = f.code;
        env = std::move(f.env);
        break;
      case FrameKind::EqualRight:
        r.value = equality(*f.value, *v);
        returning = true;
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
