// The run loop: a machine with an explicit continuation stack.
//
// The machine is either evaluating a code node in an activation (the slots
// of one function call) or returning a value to the frame on top of the
// stack. Each kind of code node has its own evaluation step and each kind
// of frame its own return step; the loop only dispatches. There is always
// exactly one path: the value being returned and the state it was reached
// in.
//
// An `if` pushes IfElse, which holds the state both sides start from, and
// runs the then side; IfElse receives the then side's result, keeps it
// (becoming IfJoin) and runs the else side from the saved state; IfJoin
// joins the two results (eval/join.h). A call of a choice of closures pushes
// CallChoice, which runs each alternative's body from the saved state, in
// key order, joining each result into the ones before it under that
// alternative's mask. Every operator (arithmetic, ordering, equality) uses
// one pair of frames, OperandLeft and OperandRight, which carry the
// operator.
//
// Activations are written only by the `let` that owns a slot and by the call
// that creates them, and every continuation completes before the frame below
// it runs again, so a slot is always written before it is read. A function
// body runs as a tail step (its caller's frame is already gone or waits
// below), and the stack is a vector on the accounted heap: a program that
// keeps deepening it ends with the out-of-memory report or the time limit,
// never a native stack overflow.
#include <utility>
#include <vector>

#include "base/errors.h"
#include "eval/code.h"
#include "eval/eval.h"
#include "eval/join.h"
#include "eval/masks.h"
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
  LetBody,       // code: body; number: slot; env
  CallFunction,  // code: argument; env
  CallArgument,  // value: the function
  CallChoice,    // value: a choice of closures; savedValue: the argument; number: the
                 // alternative running; state: where each starts; joined_: the results so far
  Condition,     // code: then side; code2: else side; env
  IfElse,        // selector; code2: else side; env; state: where both sides start
  IfJoin,        // selector; savedValue, state: the then side's result
  RefInit,       //
  DerefTarget,   //
  AssignTarget,  // code: new value; env
  AssignValue,   // value: the target
  OperandLeft,   // operator; code: right operand; env
  OperandRight,  // operator; value: left operand
};

struct Frame {
  FrameKind kind = FrameKind::LetBody;
  CodeKind operation = CodeKind::Arith;  // OperandLeft, OperandRight: Arith, Order or Equal
  unsigned char op = 0;
  std::uint32_t number = 0;
  std::uint32_t selector = 0;
  const Code* code = nullptr;
  const Code* code2 = nullptr;
  EnvPtr env{};
  ValuePtr value{};
  ValuePtr savedValue{};
  EvalState state{};
};

[[noreturn]] void impossible() { throw Fail{msg::kImpossibleBang}; }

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

// Raises the failure for a value that cannot be called (checked before the
// argument is evaluated) or used as a location.
void requireClosure(const Value& v) {
  if (Alternatives(v, ValueKind::Closure).empty()) throw Fail{msg::kImpossible};
}
void requireLocation(const Value& v) {
  if (Alternatives(v, ValueKind::Loc).empty()) impossible();
}

// The left operand's check, made before the right operand is evaluated:
// arithmetic and orderings take integers; equality examines kinds only once
// both operands are evaluated.
void checkLeft(CodeKind operation, const Value& left) {
  if (operation != CodeKind::Equal) scalarOf(left, ValueKind::Int);
}

const IntValue& intOf(const Value& v) { return static_cast<const IntValue&>(scalarOf(v, ValueKind::Int)); }

ValuePtr operate(CodeKind operation, unsigned char op, const Value& left, const Value& right) {
  switch (operation) {
    case CodeKind::Arith:
      return arithmetic(static_cast<ArithOperator>(op), intOf(left), intOf(right));
    case CodeKind::Order:
      return ordering(static_cast<CompareOperator>(op), intOf(left), intOf(right));
    case CodeKind::Equal:
      return equality(left, right);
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
  impossible();
}

class Machine {
 public:
  explicit Machine(const Program& program)
      : code_(program.main->body), env_(Activation::make(program.main->frameSize)) {}

  RunResult run() {
    for (;;) {
      work::step();
      if (!returning_) {
        evaluate(*code_);
      } else if (stack_.empty()) {
        return RunResult{std::move(value_), std::move(state_)};
      } else {
        returnTo(stack_.back());
      }
    }
  }

 private:
  // ---- evaluation steps: each either sets the next code node to evaluate
  // or produces a value (`give`).

  void evaluate(const Code& n) {
    switch (n.kind) {
      case CodeKind::Const:
        give(n.constant);
        return;
      case CodeKind::Local:
        give(env_->slots()[n.slot]);
        return;
      case CodeKind::Lambda:
        return evaluateLambda(n);
      case CodeKind::App:
        return evaluateApp(n);
      case CodeKind::Let:
        return evaluateLet(n);
      case CodeKind::If:
        return evaluateIf(n);
      case CodeKind::Ref:
        return evaluateRef(n);
      case CodeKind::Deref:
        return evaluateDeref(n);
      case CodeKind::Assign:
        return evaluateAssign(n);
      case CodeKind::Arith:
      case CodeKind::Order:
      case CodeKind::Equal:
        return evaluateOperator(n);
    }
  }

  void evaluateLambda(const Code& n) {
    const auto count = static_cast<std::uint32_t>(n.captureSlots.size());
    Rc<ClosureValue> closure = ClosureValue::make(n.function, count);
    for (std::uint32_t i = 0; i < count; ++i) closure->captureSlot(i) = env_->slots()[n.captureSlots[i]];
    give(std::move(closure));
  }

  void evaluateApp(const Code& n) {
    const ValuePtr* function = immediate(n.a, env_);
    if (function == nullptr) {
      push(FrameKind::CallFunction, n.b, env_);
      code_ = n.a;
      return;
    }
    requireClosure(**function);
    if (const ValuePtr* argument = immediate(n.b, env_)) return call(*function, *argument);
    push(FrameKind::CallArgument, nullptr).value = *function;
    code_ = n.b;
  }

  void evaluateLet(const Code& n) {
    if (const ValuePtr* bound = immediate(n.a, env_)) {
      env_->slots()[n.slot] = *bound;
      code_ = n.b;
      return;
    }
    push(FrameKind::LetBody, n.b, env_).number = n.slot;
    code_ = n.a;
  }

  void evaluateIf(const Code& n) {
    const ValuePtr* condition = immediate(n.a, env_);
    if (condition == nullptr) {
      push(FrameKind::Condition, n.b, env_).code2 = n.c;
      code_ = n.a;
      return;
    }
    Frame& f = push(FrameKind::IfElse, nullptr, env_);
    startSides(f, **condition, n.b, n.c);
  }

  void evaluateRef(const Code& n) {
    if (const ValuePtr* init = immediate(n.a, env_)) return allocate(*init);
    push(FrameKind::RefInit, nullptr);
    code_ = n.a;
  }

  void evaluateDeref(const Code& n) {
    if (const ValuePtr* target = immediate(n.a, env_)) return give(joiner_.read(state_, **target));
    push(FrameKind::DerefTarget, nullptr);
    code_ = n.a;
  }

  void evaluateAssign(const Code& n) {
    if (const ValuePtr* target = immediate(n.a, env_)) {
      requireLocation(**target);
      push(FrameKind::AssignValue, nullptr).value = *target;
      code_ = n.b;
      return;
    }
    push(FrameKind::AssignTarget, n.b, env_);
    code_ = n.a;
  }

  void evaluateOperator(const Code& n) {
    const ValuePtr* left = immediate(n.a, env_);
    if (left == nullptr) {
      Frame& f = push(FrameKind::OperandLeft, n.b, env_);
      f.operation = n.kind;
      f.op = n.op;
      code_ = n.a;
      return;
    }
    checkLeft(n.kind, **left);
    if (const ValuePtr* right = immediate(n.b, env_)) return give(operate(n.kind, n.op, **left, **right));
    Frame& f = push(FrameKind::OperandRight, nullptr);
    f.operation = n.kind;
    f.op = n.op;
    f.value = *left;
    code_ = n.b;
  }

  // ---- return steps: the top frame receives value_ (reached in state_).

  void returnTo(Frame& f) {
    switch (f.kind) {
      case FrameKind::LetBody:
        env_ = std::move(f.env);
        env_->slots()[f.number] = std::move(value_);
        resume(f.code);
        stack_.pop_back();
        return;
      case FrameKind::CallFunction:
        requireClosure(*value_);
        return evaluateNext(f, FrameKind::CallArgument);
      case FrameKind::CallArgument: {
        if (f.value->kind == ValueKind::Closure) {
          // The activation is built before the frame (and with it perhaps
          // the closure) goes.
          enter(static_cast<const ClosureValue&>(*f.value), value_);
          stack_.pop_back();
          return;
        }
        const ValuePtr function = std::move(f.value);
        stack_.pop_back();
        return call(function, value_);
      }
      case FrameKind::CallChoice:
        return returnToCallChoice(f);
      case FrameKind::Condition: {
        const ValuePtr condition = std::move(value_);
        env_ = f.env;
        f.kind = FrameKind::IfElse;
        return startSides(f, *condition, f.code, f.code2);
      }
      case FrameKind::IfElse:
        f.kind = FrameKind::IfJoin;
        f.savedValue = std::move(value_);
        std::swap(f.state, state_);
        env_ = std::move(f.env);
        resume(f.code2);
        return;
      case FrameKind::IfJoin: {
        const Mask mask = maskOfPayload<Mask>(f.selector);
        value_ = joiner_.join(mask, f.savedValue, value_);
        state_ = joiner_.join(mask, f.state, state_);
        stack_.pop_back();
        return;
      }
      case FrameKind::RefInit:
        stack_.pop_back();
        return allocate(std::move(value_));
      case FrameKind::DerefTarget: {
        const ValuePtr target = std::move(value_);
        value_ = joiner_.read(state_, *target);
        stack_.pop_back();
        return;
      }
      case FrameKind::AssignTarget:
        requireLocation(*value_);
        return evaluateNext(f, FrameKind::AssignValue);
      case FrameKind::AssignValue:
        state_ = joiner_.write(state_, *f.value, std::move(value_));
        value_ = makeUnit();
        stack_.pop_back();
        return;
      case FrameKind::OperandLeft:
        checkLeft(f.operation, *value_);
        return evaluateNext(f, FrameKind::OperandRight);
      case FrameKind::OperandRight:
        value_ = operate(f.operation, f.op, *f.value, *value_);
        stack_.pop_back();
        return;
    }
  }

  // ---- shared pieces

  // A frame; `env` for those that go on evaluating code in the current
  // activation.
  Frame& push(FrameKind kind, const Code* code, const EnvPtr& env = EnvPtr()) {
    Frame& f = stack_.emplace_back();
    f.kind = kind;
    f.code = code;
    f.env = env;
    return f;
  }

  // `f` keeps the value just returned and becomes `next`; its code runs in
  // its activation (the next operand of the same step).
  void evaluateNext(Frame& f, FrameKind next) {
    f.kind = next;
    f.value = std::move(value_);
    env_ = std::move(f.env);
    resume(f.code);
  }

  void give(ValuePtr v) {
    value_ = std::move(v);
    returning_ = true;
  }

  void resume(const Code* code) {
    code_ = code;
    returning_ = false;
  }

  void allocate(ValuePtr init) {
    Allocation a = allocateLocation(state_, std::move(init));
    state_ = std::move(a.state);
    give(std::move(a.location));
  }

  // `f` (an IfElse frame) keeps the condition's payload, copied and never
  // examined, the else side and the state both sides start from; the then
  // side runs next.
  void startSides(Frame& f, const Value& condition, const Code* thenSide, const Code* elseSide) {
    f.selector = static_cast<const BoolValue&>(scalarOf(condition, ValueKind::Bool)).payload;
    f.code2 = elseSide;
    f.state = state_;
    resume(thenSide);
  }

  // A call: the body runs as the next step in a new activation. A choice of
  // closures runs every alternative through a CallChoice frame.
  void call(const ValuePtr& function, const ValuePtr& argument) {
    if (function->kind == ValueKind::Closure) return enter(static_cast<const ClosureValue&>(*function), argument);
    const Alternatives closures(*function, ValueKind::Closure);
    if (closures.size() > 1) {
      Frame& f = push(FrameKind::CallChoice, nullptr);
      f.value = function;
      f.savedValue = argument;
      f.number = 0;
      f.state = state_;
    }
    enter(static_cast<const ClosureValue&>(closures.value(0)), argument);
  }

  void enter(const ClosureValue& closure, const ValuePtr& argument) {
    const FunctionCode& function = *closure.function;
    env_ = Activation::make(function.frameSize, &argument, closure.captures(), closure.count);
    resume(function.body);
  }

  // Alternative f.number has returned: its result is joined into those of
  // the alternatives before it (the first is kept as it is), and the next
  // one runs from the saved state.
  void returnToCallChoice(Frame& f) {
    const Alternatives closures(*f.value, ValueKind::Closure);
    if (f.number == 0) {
      joined_.push_back(RunResult{std::move(value_), std::move(state_)});
    } else {
      const Mask mask = closures.mask(f.number);
      RunResult& so = joined_.back();
      so.value = joiner_.join(mask, value_, so.value);
      so.state = joiner_.join(mask, state_, so.state);
    }
    if (++f.number == closures.size()) {
      value_ = std::move(joined_.back().value);
      state_ = std::move(joined_.back().state);
      joined_.pop_back();
      stack_.pop_back();
      return;
    }
    state_ = f.state;
    enter(static_cast<const ClosureValue&>(closures.value(f.number)), f.savedValue);
  }

  std::vector<Frame> stack_;
  // The joined results of the CallChoice frames on the stack, innermost last.
  std::vector<RunResult> joined_;
  const Code* code_;
  EnvPtr env_;
  ValuePtr value_;
  EvalState state_;
  bool returning_ = false;
  Joiner joiner_;
};

}  // namespace

RunResult runProgram(const Program& program) {
  struct Counting {
    Counting() {
      work::spent = 0;
      work::counting = true;
    }
    ~Counting() { work::counting = false; }
  } counting;
  Machine machine(program);
  return machine.run();
}

}  // namespace varnel
