// The run loop: a machine with an explicit continuation stack.
//
// The machine is either evaluating a code node in the environment of one
// function call or returning a value to the frame on top of the stack. Each kind of code node has its own evaluation
// step and each kind of frame its own return step; the loop only dispatches. There is always exactly one path: the
// value being returned and the state it was reached in.
//
// An `if` pushes IfElse, which holds the state both sides start from, and
// runs the then side; IfElse receives the then side's result, keeps it
// (becoming IfJoin) and runs the else side from the saved state; IfJoin
// joins the two results (eval/join.h), or, for a condition typed public
// whose value is certain, keeps the one it selects. A call of a choice of
// closures pushes CallChoice, which runs each alternative's body from the
// saved state, in key order, joining each result into the ones before it
// under that alternative's mask. Every operator (arithmetic, ordering,
// equality) uses one pair of frames, OperandLeft and OperandRight, which
// refer to the operator's node.
//
// An operand that needs no step is not given one: variables and constants
// are read in place, and nodes the compiler marked direct (eval/code.h) are
// computed on the spot, with the same checks in the same order as their
// steps would make; an `if` side that needs no step is the side's result
// at once; a call of a function whose body needs no step computes the body
// where the call is made, without entering it; and an `if` whose condition
// is a direct ordering keeps the ordering's payload without making a
// boolean. What is skipped depends only on the program's code.
//
// A running call is its environment (Env): the closure, whose captures are
// read in place, and either the argument itself or, for a function that
// binds `let`s, an activation holding the argument and the `let` slots
// (eval/code.h). Activations are written only by the `let` that owns a slot
// and by the call that creates them, and every continuation completes
// before the frame below it runs again, so a slot is always written before
// it is read. A function body runs as a tail step (its caller's frame is
// already gone or waits below). Frames refer to the code node whose step
// they continue instead of copying its fields, and live in chunks on the
// accounted heap that are kept once made, so a deeper stack
// costs one more chunk, never a copy of the whole stack: a program that
// keeps deepening it ends with the out-of-memory report or the time limit,
// never a native stack overflow.
#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "eval/code.h"
#ifdef VARNEL_TRACE_STEPS
#include "eval/dump.h"
#endif
#include "eval/eval.h"
#include "eval/join.h"
#include "eval/masks.h"
#include "eval/primitives.h"
#include "eval/work.h"
#include "lang/messages.h"

namespace varnel {

namespace work {
std::uint64_t budget = 0;
std::uint64_t left = UINT64_MAX;
void exhausted() { throw WorkBudgetExhausted{}; }
}  // namespace work

void setEvalWorkBudget(std::uint64_t steps) { work::budget = steps; }

namespace {

// The `let` slots of a call, after its argument in slot 0 (eval/code.h).
struct Activation final : RcObject {
  // An activation of `size` slots holding `argument` in slot 0 (the
  // program's own activation has none), the rest empty. Each slot is
  // constructed once, with its final value.
  static Rc<Activation> make(std::uint32_t size, const Value* argument) {
    void* block = poolAllocate(sizeof(Activation) + size * sizeof(ValuePtr));
    auto* a = new (block) Activation(size);
    ValuePtr* slots = a->slots();
    new (slots) ValuePtr(argument);
    for (std::uint32_t i = 1; i < size; ++i) new (slots + i) ValuePtr();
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
static_assert(sizeof(Activation) % alignof(ValuePtr) == 0);

// What a running call reads its variables from.
struct Env {
  Rc<ClosureValue> closure;  // null for the program's own body
  // The argument (a Value) of a function without `let`s; otherwise its
  // Activation. A CallChoice frame keeps the argument here.
  Rc<RcObject> local;

  const Value& argument() const { return static_cast<const Value&>(*local); }
  // The value of a variable; `place` is an Argument, Capture or Local.
  const Value& read(Place place) const {
    if (place.kind == CodeKind::Argument) return argument();
    if (place.kind == CodeKind::Capture) return *closure->captures()[place.slot];
    return *slots()[place.slot];
  }
  ValuePtr* slots() const { return static_cast<const Activation&>(*local).slots(); }
};

enum class FrameKind : unsigned char {
  // Frames that go on evaluating code keep the environment (env) and the
  // node whose step they continue (code).
  LetBody,       // code: the let; env
  CallFunction,  // code: the application; env
  CallArgument,  // value: the function
  CallChoice,    // value: a choice of closures; env.local: the argument; number: the
                 // alternative running; state: where each starts; joined_: the results so far
  Condition,     // code: the if; env
  IfElse,        // code: the if; number: selector; selects; state: where both sides
                 // start; env: while the then side takes steps
  IfJoin,        // number: selector; selects; value, state: the then side's result
  RefInit,       //
  DerefTarget,   //
  AssignTarget,  // code: the assignment; env
  AssignValue,   // value: the target
  OperandLeft,   // code: the operator node; env
  OperandRight,  // code: the operator node; value: the left operand
};

struct Frame {
  explicit Frame(FrameKind k) : kind(k) {}
  Frame(FrameKind k, const Code* c, const Env& e) : kind(k), code(c), env(e) {}
  Frame(FrameKind k, const Code* c, ValuePtr v) : kind(k), code(c), value(std::move(v)) {}

  FrameKind kind;
  // IfElse, IfJoin: the condition is typed public and its value is certain,
  // so the join keeps the side it selects.
  bool selects = false;
  std::uint32_t number = 0;
  const Code* code = nullptr;
  ValuePtr value{};
  Env env{};
  EvalState state{};
};
static_assert(sizeof(Frame) <= 56);

// The continuation stack: frames in chunks, kept once made (so pushes and
// pops around a chunk's edge allocate nothing) and given back when the
// stack goes. Chunks double from a small first one (most programs stay in
// it) up to a fixed size, so a deep stack takes one more chunk at a time.
// Invariant: only the first chunk can be the current one while empty.
class FrameStack {
 public:
  FrameStack() = default;
  FrameStack(const FrameStack&) = delete;
  FrameStack& operator=(const FrameStack&) = delete;
  ~FrameStack() {
    while (!empty()) pop();
    for (Frame* chunk : chunks_) ::operator delete(chunk);
  }

  bool empty() const { return top_ == base_; }
  Frame& back() { return top_[-1]; }
  template <class... Args>
  [[gnu::always_inline]] Frame& push(Args&&... args) {
    if (top_ == end_) [[unlikely]]
      nextChunk();
    return *new (top_++) Frame(std::forward<Args>(args)...);
  }
  [[gnu::always_inline]] void pop() {
    (--top_)->~Frame();
    leaveEmptyChunk();
  }
  // pop() of a frame that holds nothing: no value, environment or state,
  // or only ones already moved out. Its destructor would release nothing,
  // so it is not run.
  [[gnu::always_inline]] void popEmpty() {
    --top_;
    leaveEmptyChunk();
  }

 private:
  void leaveEmptyChunk() {
    if (top_ == base_ && current_ > 0) [[unlikely]]
      enter(current_ - 1, capacity(current_ - 1));
  }

  static std::size_t capacity(std::size_t chunk) { return std::size_t{32} << (chunk < 5 ? chunk : 5); }

  [[gnu::noinline]] void nextChunk() {
    const std::size_t next = chunks_.empty() ? 0 : current_ + 1;
    if (next == chunks_.size()) {
      chunks_.reserve(next + 1);
      chunks_.push_back(static_cast<Frame*>(::operator new(capacity(next) * sizeof(Frame))));
    }
    enter(next, 0);
  }
  void enter(std::size_t chunk, std::size_t used) {
    current_ = chunk;
    base_ = chunks_[chunk];
    top_ = base_ + used;
    end_ = base_ + capacity(chunk);
  }

  std::vector<Frame*> chunks_;
  std::size_t current_ = 0;
  Frame* base_ = nullptr;
  Frame* top_ = nullptr;
  Frame* end_ = nullptr;
};

[[noreturn]] void impossible() { throw Fail{msg::kImpossibleBang}; }

// A call of a direct function (eval/code.h) while its body is computed,
// read without taking counts: whoever makes the call keeps the closure and
// the argument alive until the body's value is made. Such a function has no
// activation.
struct CallView {
  const ClosureValue* closure;
  const Value* arg;
  const Value& argument() const { return *arg; }
  [[noreturn]] ValuePtr* slots() const { impossible(); }
};

// The value of a code node that needs no evaluation step (a constant or a
// variable), or null. Such operands are read in place instead of being
// returned through a frame; the order of effects and checks is unchanged
// because reading them has none.
template <class E>
[[gnu::always_inline]] inline const Value* immediate(const Code* code, const E& env) {
  switch (code->kind) {
    case CodeKind::Const:
      return code->constant.get();
    case CodeKind::Argument:
      return &env.argument();
    case CodeKind::Capture:
      return env.closure->captures()[code->slot].get();
    case CodeKind::Local:
      return env.slots()[code->slot].get();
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
void checkLeft(const Code& operation, const Value& left) {
  if (operation.kind != CodeKind::Equal) scalarOf(left, ValueKind::Int);
}

const IntValue& intOf(const Value& v) { return static_cast<const IntValue&>(scalarOf(v, ValueKind::Int)); }

// Inline in every operator step, arithmetic tested first as the commonest.
// The result is certain when both operands are (eval/value.h).
[[gnu::always_inline]] inline ValuePtr operate(const Code& operation, const Value& left, const Value& right) {
  const bool certain = left.certain & right.certain;
  if (operation.kind == CodeKind::Arith) {
    return arithmetic(static_cast<ArithOperator>(operation.op), intOf(left), intOf(right), certain);
  }
  if (operation.kind == CodeKind::Order) {
    return ordering(static_cast<CompareOperator>(operation.op), intOf(left), intOf(right), certain);
  }
  if (operation.kind == CodeKind::Equal) return equality(left, right);
  impossible();
}

#ifdef VARNEL_TRACE_STEPS
std::string* stepTrace = nullptr;

const char* frameKindText(FrameKind kind) {
  switch (kind) {
    case FrameKind::LetBody:
      return "let body";
    case FrameKind::CallFunction:
      return "call function";
    case FrameKind::CallArgument:
      return "call argument";
    case FrameKind::CallChoice:
      return "call choice";
    case FrameKind::Condition:
      return "condition";
    case FrameKind::IfElse:
      return "if else";
    case FrameKind::IfJoin:
      return "if join";
    case FrameKind::RefInit:
      return "ref init";
    case FrameKind::DerefTarget:
      return "deref target";
    case FrameKind::AssignTarget:
      return "assign target";
    case FrameKind::AssignValue:
      return "assign value";
    case FrameKind::OperandLeft:
      return "operand left";
    case FrameKind::OperandRight:
      return "operand right";
  }
  return "?";
}
#endif

class Machine {
 public:
  explicit Machine(const Program& program)
      : code_(program.main->body), env_{nullptr, Activation::make(program.main->frameSize, nullptr)} {}

  RunResult run() {
    for (;;) {
      work::step();
#ifdef VARNEL_TRACE_STEPS
      traceStep();
#endif
      if (!returning_) {
        evaluate(*code_);
      } else if (stack_.empty()) {
        return RunResult{std::move(value_), std::move(state_)};
      } else {
        Frame& f = stack_.back();
        // The commonest return, a call's argument arriving, is taken here;
        // the rest go through returnTo.
        if (f.kind == FrameKind::CallArgument && f.value->kind == ValueKind::Closure) {
          Rc<ClosureValue> function = std::move(f.value).moveAs<ClosureValue>();
          stack_.popEmpty();
          enter(std::move(function), std::move(value_));
        } else {
          returnTo(f);
        }
      }
    }
  }

 private:
#ifdef VARNEL_TRACE_STEPS
  void traceStep() {
    if (stepTrace == nullptr) return;
    if (!returning_) {
      *stepTrace += "eval " + codeLine(*code_) + "\n";
    } else if (stack_.empty()) {
      *stepTrace += "end with " + std::string(valueKindText(value_->kind)) + "\n";
    } else {
      *stepTrace += "return to " + std::string(frameKindText(stack_.back().kind)) + " with " +
                    valueKindText(value_->kind) + "\n";
    }
  }
#endif

  // ---- evaluation steps: each either sets the next code node to evaluate
  // or produces a value (`give`).

  void evaluate(const Code& n) {
    switch (n.kind) {
      case CodeKind::Const:
        give(n.constant);
        return;
      case CodeKind::Argument:
        give(ValuePtr(&env_.argument()));
        return;
      case CodeKind::Capture:
        give(env_.closure->captures()[n.slot]);
        return;
      case CodeKind::Local:
        give(env_.slots()[n.slot]);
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
    const auto count = static_cast<std::uint32_t>(n.captures.size());
    give(ClosureValue::make(n.function, count, [&](std::uint32_t i) { return &env_.read(n.captures[i]); }));
  }

  void evaluateApp(const Code& n) {
    ValuePtr functionHold;
    const Value* function = ready(n.a, env_, functionHold);
    if (function == nullptr) {
      pushResuming(FrameKind::CallFunction, n);
      code_ = n.a;
      return;
    }
    requireClosure(*function);
    ValuePtr argumentHold;
    if (const Value* argument = ready(n.b, env_, argumentHold)) return call(*function, *argument);
    stack_.push(FrameKind::CallArgument, nullptr, own(function, functionHold));
    code_ = n.b;
  }

  void evaluateLet(const Code& n) {
    ValuePtr hold;
    if (const Value* bound = ready(n.a, env_, hold)) {
      if (n.slot != 0) env_.slots()[n.slot] = own(bound, hold);
      code_ = n.b;
      return;
    }
    if (n.a->operandsReady) return assignAndBind(n);
    pushResuming(FrameKind::LetBody, n);
    code_ = n.a;
  }

  // The two operands of `n` when neither needs a step, in the order `n`'s
  // own steps would take them: the left one read, `check` made of it, then
  // the right one read (a direct one computed). `use(left, right, hold)`
  // makes the result while both are held; `hold` owns the right one when it
  // was computed.
  template <class E, class Check, class Use>
  [[gnu::always_inline]] auto withReadyOperands(const Code& n, const E& env, Check check, Use use) {
    ValuePtr leftHold;
    const Value* left = ready(n.a, env, leftHold);
    check(*left);
    ValuePtr rightHold;
    const Value* right = ready(n.b, env, rightHold);
    return use(*left, right, rightHold);
  }

  // A `let` whose bound expression is an assignment with operands that need
  // no step: the assignment's checks and write, in evaluateAssign's order,
  // then the body.
  [[gnu::noinline]] void assignAndBind(const Code& n) {
    withReadyOperands(*n.a, env_, requireLocation, [&](const Value& target, const Value* value, ValuePtr& hold) {
      joiner_.write(state_, target, own(value, hold));
    });
    if (n.slot != 0) env_.slots()[n.slot] = makeUnit();
    code_ = n.b;
  }

  [[gnu::noinline]] void evaluateIf(const Code& n) {
    if (n.a->kind == CodeKind::Order && n.a->direct != 0) {
      // A direct ordering as the condition (the commonest): its payload is
      // all the `if` keeps, so no boolean is made. The checks are the
      // ordering's own, in its order.
      const Code& order = *n.a;
      const Condition condition = withReadyOperands(
          order, env_, [&order](const Value& left) { checkLeft(order, left); },
          [&order](const Value& left, const Value* right, ValuePtr&) {
            return Condition{orderingWord(static_cast<CompareOperator>(order.op), intOf(left), intOf(*right)),
                             left.certain && right->certain};
          });
      return startSides(pushIf(n), condition);
    }
    ValuePtr hold;
    const Value* condition = ready(n.a, env_, hold);
    if (condition == nullptr) {
      pushResuming(FrameKind::Condition, n);
      code_ = n.a;
      return;
    }
    startSides(pushIf(n), conditionOf(*condition));
  }

  void evaluateRef(const Code& n) {
    ValuePtr hold;
    if (const Value* init = ready(n.a, env_, hold)) return allocate(own(init, hold));
    push(FrameKind::RefInit);
    code_ = n.a;
  }

  void evaluateDeref(const Code& n) {
    ValuePtr hold;
    if (const Value* target = ready(n.a, env_, hold)) return give(joiner_.read(state_, *target));
    push(FrameKind::DerefTarget);
    code_ = n.a;
  }

  void evaluateAssign(const Code& n) {
    ValuePtr targetHold;
    if (const Value* target = ready(n.a, env_, targetHold)) {
      requireLocation(*target);
      ValuePtr valueHold;
      if (const Value* value = ready(n.b, env_, valueHold)) return assign(*target, own(value, valueHold));
      stack_.push(FrameKind::AssignValue, nullptr, own(target, targetHold));
      code_ = n.b;
      return;
    }
    pushResuming(FrameKind::AssignTarget, n);
    code_ = n.a;
  }

  void evaluateOperator(const Code& n) {
    ValuePtr leftHold;
    const Value* left = ready(n.a, env_, leftHold);
    if (left == nullptr) {
      pushResuming(FrameKind::OperandLeft, n);
      code_ = n.a;
      return;
    }
    checkLeft(n, *left);
    ValuePtr rightHold;
    if (const Value* right = ready(n.b, env_, rightHold)) return give(operate(n, *left, *right));
    stack_.push(FrameKind::OperandRight, &n, own(left, leftHold));
    code_ = n.b;
  }

  // ---- operands that need no step

  // The value of `c` in `env` when it needs no step of its own: a variable
  // or a constant read in place, or a small computation (eval/code.h,
  // `direct`) done on the spot and kept in `hold`. Null otherwise.
  template <class E>
  [[gnu::always_inline]] const Value* ready(const Code* c, const E& env, ValuePtr& hold) {
    if (const Value* v = immediate(c, env)) return v;
    if (c->direct == 0) return nullptr;
    hold = compute(*c, env);
    return hold.get();
  }

  // A direct node's value, with the checks and in the order its steps
  // would make them. Recurses at most as deep as `direct` says.
  template <class E>
  [[gnu::noinline]] ValuePtr compute(const Code& n, const E& env) {
    return computeHere(n, env);
  }

  // compute(), inline where it is used.
  template <class E>
  [[gnu::always_inline]] ValuePtr computeHere(const Code& n, const E& env) {
    if (n.kind == CodeKind::Deref) {
      ValuePtr hold;
      return joiner_.read(state_, *ready(n.a, env, hold));
    }
    return withReadyOperands(
        n, env, [&n](const Value& left) { checkLeft(n, left); },
        [&n](const Value& left, const Value* right, ValuePtr&) { return operate(n, left, *right); });
  }

  // A counted pointer to what ready() returned.
  static ValuePtr own(const Value* v, ValuePtr& hold) { return hold ? std::move(hold) : ValuePtr(v); }

  // ---- return steps: the top frame receives value_ (reached in state_).

  void returnTo(Frame& f) {
    switch (f.kind) {
      case FrameKind::LetBody:
        env_ = std::move(f.env);
        if (f.code->slot != 0) env_.slots()[f.code->slot] = std::move(value_);
        resume(f.code->b);
        stack_.popEmpty();
        return;
      case FrameKind::CallFunction: {
        requireClosure(*value_);
        ValuePtr hold;
        if (const Value* argument = ready(f.code->b, f.env, hold)) {
          const ValuePtr function = std::move(value_);
          const ValuePtr kept = own(argument, hold);
          stack_.pop();
          return call(*function, *kept);
        }
        return evaluateNext(f, FrameKind::CallArgument);
      }
      case FrameKind::CallArgument: {
        ValuePtr function = std::move(f.value);
        stack_.popEmpty();
        if (function->kind == ValueKind::Closure) {
          return enter(std::move(function).moveAs<ClosureValue>(), std::move(value_));
        }
        return call(*function, *value_);
      }
      case FrameKind::CallChoice:
        return returnToCallChoice(f);
      case FrameKind::Condition: {
        const ValuePtr condition = std::move(value_);
        env_ = std::move(f.env);
        f.kind = FrameKind::IfElse;
        return startSides(f, conditionOf(*condition));
      }
      case FrameKind::IfElse:
        env_ = std::move(f.env);
        return elseSide(f);
      case FrameKind::IfJoin:
        return joinSides(f);
      case FrameKind::RefInit:
        stack_.popEmpty();
        return allocate(std::move(value_));
      case FrameKind::DerefTarget: {
        const ValuePtr target = std::move(value_);
        value_ = joiner_.read(state_, *target);
        stack_.popEmpty();
        return;
      }
      case FrameKind::AssignTarget: {
        requireLocation(*value_);
        ValuePtr hold;
        if (const Value* value = ready(f.code->b, f.env, hold)) {
          const ValuePtr target = std::move(value_);
          assign(*target, own(value, hold));
          stack_.pop();
          return;
        }
        return evaluateNext(f, FrameKind::AssignValue);
      }
      case FrameKind::AssignValue: {
        const ValuePtr target = std::move(f.value);
        stack_.popEmpty();
        return assign(*target, std::move(value_));
      }
      case FrameKind::OperandLeft: {
        checkLeft(*f.code, *value_);
        ValuePtr hold;
        if (const Value* right = ready(f.code->b, f.env, hold)) {
          value_ = operate(*f.code, *value_, *right);
          stack_.pop();
          return;
        }
        return evaluateNext(f, FrameKind::OperandRight);
      }
      case FrameKind::OperandRight:
        value_ = operate(*f.code, *f.value, *value_);
        stack_.pop();
        return;
    }
  }

  // ---- shared pieces

  Frame& push(FrameKind kind) { return stack_.push(kind); }

  // A frame that goes on evaluating `n`'s code in the current environment.
  Frame& pushResuming(FrameKind kind, const Code& n) { return stack_.push(kind, &n, env_); }

  // `f` keeps the value just returned and becomes `next`; the second operand
  // of its node (`b`) runs in its environment.
  void evaluateNext(Frame& f, FrameKind next) {
    f.kind = next;
    f.value = std::move(value_);
    env_ = std::move(f.env);
    resume(f.code->b);
  }

  void give(ValuePtr v) {
    value_ = std::move(v);
    returning_ = true;
  }

  void resume(const Code* code) {
    code_ = code;
    returning_ = false;
  }

  void allocate(ValuePtr init) { give(allocateIn(state_, std::move(init))); }

  void assign(const Value& target, ValuePtr value) {
    joiner_.write(state_, target, std::move(value));
    give(makeUnit());
  }

  // A condition's payload and whether the value is certain: the bit of the
  // value itself, which for a choice is not (never its alternative's).
  struct Condition {
    std::uint32_t payload;
    bool certain;
  };
  static Condition conditionOf(const Value& condition) {
    return Condition{static_cast<const BoolValue&>(scalarOf(condition, ValueKind::Bool)).payload, condition.certain};
  }

  // The IfElse frame of the `if` node `n`, without an environment yet.
  Frame& pushIf(const Code& n) {
    Frame& f = push(FrameKind::IfElse);
    f.code = &n;
    return f;
  }

  // `f` (an IfElse frame for an `if` node) keeps the condition's payload
  // and the state both sides start from; the then side runs next, in env_,
  // the `if`'s environment. The payload is examined only where the join
  // selects: the condition is typed public and its value is certain, so it
  // is the same for every secret. Only a then side that takes steps leaves
  // env_, so only then does `f` keep a copy of it for the else side.
  void startSides(Frame& f, Condition condition) {
    f.number = condition.payload;
    f.selects = f.code->publicCondition && condition.certain;
    f.state = state_;
    ValuePtr hold;
    if (const Value* v = ready(f.code->b, env_, hold)) {
      value_ = own(v, hold);
      return elseSide(f);
    }
    f.env = env_;
    resume(f.code->b);
  }

  // The then side's result (value_, state_) goes into `f`, which becomes
  // IfJoin; the else side runs next from the saved state, in env_, which
  // is the `if`'s environment again.
  void elseSide(Frame& f) {
    f.kind = FrameKind::IfJoin;
    f.value = std::move(value_);
    std::swap(f.state, state_);
    ValuePtr hold;
    if (const Value* v = ready(f.code->c, env_, hold)) {
      value_ = own(v, hold);
      return joinSides(f);
    }
    resume(f.code->c);
  }

  // Both sides are done: value_ and state_ are the else side's. A
  // selecting `if` keeps the selected side's value and store, and the
  // larger of the two counters (as a join does), so location numbers stay
  // what they are whichever side is kept; any other joins both under the
  // condition's mask.
  void joinSides(Frame& f) {
    if (f.selects) {
      const std::int32_t next = std::max(f.state.nextLocation, state_.nextLocation);
      if (f.number != 0) {
        value_ = std::move(f.value);
        state_ = std::move(f.state);
      }
      state_.nextLocation = next;
    } else {
      joiner_.joinEnds(maskOfPayload<Mask>(f.number), f.value, f.state, value_, state_);
    }
    stack_.pop();
    returning_ = true;
  }

  // A call: the body runs as the next step in a new environment. A plain
  // closure is entered in place, inline in every step that calls; a choice
  // of closures runs every alternative through a CallChoice frame.
  [[gnu::always_inline]] void call(const Value& function, const Value& argument) {
    if (function.kind == ValueKind::Closure) {
      const auto& closure = static_cast<const ClosureValue&>(function);
      if (closure.function->direct) return callDirect(closure, argument);
      return enter(Rc<ClosureValue>(&closure), ValuePtr(&argument));
    }
    callChoice(function, argument);
  }

  // A call of a direct function: its body's value, computed on the spot
  // with the checks its steps would make, is the call's result.
  [[gnu::always_inline]] void callDirect(const ClosureValue& closure, const Value& argument) {
    const CallView view{&closure, &argument};
    const Code& body = *closure.function->body;
    if (const Value* v = immediate(&body, view)) return give(ValuePtr(v));
    give(computeHere(body, view));
  }

  [[gnu::noinline]] void callChoice(const Value& function, const Value& argument) {
    const Alternatives closures(function, ValueKind::Closure);
    if (closures.size() > 1) {
      Frame& f = push(FrameKind::CallChoice);
      f.value = ValuePtr(&function);
      f.env.local = Rc<RcObject>(&argument);
      f.number = 0;
      f.state = state_;
    }
    enterAlternative(closures.value(0), argument);
  }

  void enterAlternative(const Value& closure, const Value& argument) {
    enter(Rc<ClosureValue>(&static_cast<const ClosureValue&>(closure)), ValuePtr(&argument));
  }

  // Both counts are taken before the old environment goes, which may hold
  // the last count of either.
  [[gnu::always_inline]] void enter(Rc<ClosureValue> closure, ValuePtr argument) {
    const FunctionCode& function = *closure->function;
    if (function.direct) return callDirect(*closure, *argument);
    if (function.frameSize > 1) {
      env_.local = Activation::make(function.frameSize, argument.get());
    } else {
      env_.local = std::move(argument);
    }
    env_.closure = std::move(closure);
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
      RunResult& so = joined_.back();
      joiner_.joinEnds(closures.mask(f.number), value_, state_, so.value, so.state);
    }
    if (++f.number == closures.size()) {
      value_ = std::move(joined_.back().value);
      state_ = std::move(joined_.back().state);
      joined_.pop_back();
      stack_.pop();
      return;
    }
    state_ = f.state;
    enterAlternative(closures.value(f.number), f.env.argument());
  }

  FrameStack stack_;
  // The joined results of the CallChoice frames on the stack, innermost last.
  std::vector<RunResult> joined_;
  const Code* code_;
  Env env_;
  ValuePtr value_;
  EvalState state_;
  bool returning_ = false;
  Joiner joiner_;
};

}  // namespace

#ifdef VARNEL_TRACE_STEPS
void setStepTrace(std::string* sink) { stepTrace = sink; }
#endif

RunResult runProgram(const Program& program) {
  struct Counting {
    // `budget` steps run; the next one raises.
    Counting() { work::left = work::budget == 0 || work::budget == UINT64_MAX ? UINT64_MAX : work::budget + 1; }
    ~Counting() { work::left = UINT64_MAX; }
  } counting;
  Machine machine(program);
  return machine.run();
}

}  // namespace varnel
