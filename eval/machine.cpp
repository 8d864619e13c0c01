// The run loop: a machine with an explicit continuation stack.
//
// The machine is either evaluating a code node in the environment of one
// function call or returning a value to the frame on top of the stack. Each
// code kind has exactly one evaluation step and each frame kind exactly one
// return step; run() only dispatches. There is always exactly one path: the
// value being returned and the state it was reached in.
//
// The compiler decided each node's shape (eval/code.h): which operands are
// read in place and which take steps. A node's step reads its ready
// operands (read(): a variable or a constant where it is kept, or a direct
// node computed on the spot, with the checks and in the order its steps
// would make them) and pushes the frame kind that knows what comes after
// the operand that takes steps. The checks several kinds share live in one
// helper each: an operator's operand kinds (checkLeft, then the operation),
// a call's callee (requireClosure, then call()), an assignment's target
// (requireLocation). What the machine still tests at run time is what only
// the run knows: a value's kind (a plain closure or a choice of them), and
// whether the function a closure holds is direct.
//
// An `if` pushes IfElse, opens a split in the state (eval/state.h) and
// runs the then side; IfElse receives the then side's result, keeps it
// (becoming IfJoin), sets the then side's writes aside and runs the else
// side from the split's start; IfJoin joins the two results (eval/join.h),
// or, for a condition typed public whose value is certain, keeps the one it
// selects. A side the compiler marked ready is the side's result at once.
// A call of a choice of closures pushes CallChoice and opens a split, runs
// each alternative's body from the split's start, in key order, joining
// each result into the ones before it under that alternative's mask.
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
  // node whose step they continue (code). Each node kind that waits for an
  // operand pushes its own frame kind, which knows what comes next.
  LetBody,                    // code: a Let; env
  CallFunction,               // code: an App (the argument takes steps next); env
  CallFunctionReadyArgument,  // code: an AppReadyArgument (the argument is read next); env
  CallArgument,               // value: the function
  CallChoice,                 // value: a choice of closures; env.local: the argument; number: the
                              // alternative running; joined_: the results so far
  Condition,                  // code: an If; env
  IfElse,                     // code: the if; number: selector; selects; env: while the then
                              // side takes steps
  IfJoin,                     // number: selector; selects; value: the then side's result
  RefInit,                    //
  DerefTarget,                //
  AssignTarget,               // code: an Assign (the value takes steps next); env
  AssignTargetReadyValue,     // code: an AssignReadyValue (the value is read next); env
  AssignValue,                // value: the target
  OperandLeft,                // code: an Operator (the right operand takes steps next); env
  OperandLeftReadyRight,      // code: an OperatorReadyRight (the right operand is read next); env
  OperandRight,               // code: the operator node; value: the left operand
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

// An operand read in place: the value, and the count that keeps it alive
// when it was computed on the spot (null when it was read where it is
// kept, which keeps it alive).
struct Operand {
  const Value* value;
  ValuePtr hold;
  const Value& operator*() const { return *value; }
  // A counted pointer to the value.
  ValuePtr take() && { return hold ? std::move(hold) : ValuePtr(value); }
};
Operand owned(ValuePtr v) {
  const Value* p = v.get();
  return Operand{p, std::move(v)};
}

// Raises the failure for a value that cannot be called (checked before the
// argument is evaluated) or used as a location.
// A plain value of the kind passes at once: the commonest case.
[[gnu::always_inline]] inline void requireClosure(const Value& v) {
  if (v.kind != ValueKind::Closure && Alternatives(v, ValueKind::Closure).empty()) throw Fail{msg::kImpossible};
}
[[gnu::always_inline]] inline void requireLocation(const Value& v) {
  if (v.kind != ValueKind::Loc && Alternatives(v, ValueKind::Loc).empty()) impossible();
}

Operator operatorOf(const Code& n) { return static_cast<Operator>(n.op); }

// The left operand's check, made before the right operand is evaluated:
// arithmetic and orderings take integers; equality examines kinds only once
// both operands are evaluated.
[[gnu::always_inline]] inline void checkLeft(const Code& operation, const Value& left) {
  if (takesIntegers(operatorOf(operation))) scalarOf(left, ValueKind::Int);
}

[[gnu::always_inline]] inline const IntValue& intOf(const Value& v) { return static_cast<const IntValue&>(scalarOf(v, ValueKind::Int)); }

// Inline in every operator step, arithmetic tested first as the commonest.
// The result is certain when both operands are (eval/value.h).
[[gnu::always_inline]] inline ValuePtr operate(Operator op, const Value& left, const Value& right) {
  const bool certain = left.certain & right.certain;
  if (isArithmetic(op)) return arithmetic(arithmeticOf(op), intOf(left), intOf(right), certain);
  if (op != Operator::Eq) return ordering(comparisonOf(op), intOf(left), intOf(right), certain);
  return equality(left, right);
}

#ifdef VARNEL_TRACE_STEPS
std::string* stepTrace = nullptr;

const char* frameKindText(FrameKind kind) {
  switch (kind) {
    case FrameKind::LetBody:
      return "let body";
    case FrameKind::CallFunction:
      return "call function";
    case FrameKind::CallFunctionReadyArgument:
      return "call function, argument ready";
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
    case FrameKind::AssignTargetReadyValue:
      return "assign target, value ready";
    case FrameKind::AssignValue:
      return "assign value";
    case FrameKind::OperandLeft:
      return "operand left";
    case FrameKind::OperandLeftReadyRight:
      return "operand left, right ready";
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
        returnTo(stack_.back());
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

  // ---- evaluation steps: one per code kind. Each either sets the next
  // code node to evaluate or produces a value (`give`).

  [[gnu::always_inline]] void evaluate(const Code& n) {
    switch (n.kind) {
      case CodeKind::Const:
        return give(n.constant);
      case CodeKind::Argument:
        return give(ValuePtr(&env_.argument()));
      case CodeKind::Capture:
        return give(env_.closure->captures()[n.slot]);
      case CodeKind::Local:
        return give(env_.slots()[n.slot]);
      case CodeKind::Lambda:
        return evaluateLambda(n);
      case CodeKind::App:
        return operandSteps(FrameKind::CallFunction, n);
      case CodeKind::AppReadyFunction:
        return keepFirstThenStep(FrameKind::CallArgument, n, [](const Value& f) { requireClosure(f); });
      case CodeKind::AppReadyArgument:
        return operandSteps(FrameKind::CallFunctionReadyArgument, n);
      case CodeKind::AppReady:
        return evaluateAppReady(n);
      case CodeKind::Let:
        return operandSteps(FrameKind::LetBody, n);
      case CodeKind::LetReady:
        return evaluateLetReady(n);
      case CodeKind::LetAssign:
        return evaluateLetAssign(n);
      case CodeKind::If:
        return operandSteps(FrameKind::Condition, n);
      case CodeKind::IfReady:
        return evaluateIfReady(n);
      case CodeKind::IfOrder:
        return evaluateIfOrder(n);
      case CodeKind::Ref:
        return operandSteps(FrameKind::RefInit, n);
      case CodeKind::RefReady:
        return allocate(read(*n.a, env_).take());
      case CodeKind::Deref:
        return operandSteps(FrameKind::DerefTarget, n);
      case CodeKind::DerefReady:
        return give(derefValue(n, env_));
      case CodeKind::Assign:
        return operandSteps(FrameKind::AssignTarget, n);
      case CodeKind::AssignReadyTarget:
        return keepFirstThenStep(FrameKind::AssignValue, n, [](const Value& t) { requireLocation(t); });
      case CodeKind::AssignReadyValue:
        return operandSteps(FrameKind::AssignTargetReadyValue, n);
      case CodeKind::AssignReady:
        makeAssignment(n);
        return give(makeUnit());
      case CodeKind::Operator:
        return operandSteps(FrameKind::OperandLeft, n);
      case CodeKind::OperatorReadyLeft:
        return keepFirstThenStep(FrameKind::OperandRight, n, [&n](const Value& left) { checkLeft(n, left); });
      case CodeKind::OperatorReadyRight:
        return operandSteps(FrameKind::OperandLeftReadyRight, n);
      case CodeKind::OperatorReady:
        return give(operatorValue(n, env_));
    }
  }

  // `n`'s first operand (`a`) takes steps; a frame of `kind` waits for it,
  // keeping `n` and the environment where the step after it needs them.
  void operandSteps(FrameKind kind, const Code& n) {
    if (kind == FrameKind::RefInit || kind == FrameKind::DerefTarget) {
      stack_.push(kind);
    } else {
      stack_.push(kind, &n, env_);
    }
    code_ = n.a;
  }

  // `n`'s first operand is read in place and given `check`; a frame of
  // `kind` keeps it while the second (`b`) takes steps.
  template <class Check>
  [[gnu::always_inline]] void keepFirstThenStep(FrameKind kind, const Code& n, Check check) {
    Operand first = read(*n.a, env_);
    check(*first);
    stack_.push(kind, &n, std::move(first).take());
    code_ = n.b;
  }

  void evaluateLambda(const Code& n) {
    const auto count = static_cast<std::uint32_t>(n.captures.size());
    give(ClosureValue::make(n.function, count, [&](std::uint32_t i) { return &env_.read(n.captures[i]); }));
  }

  [[gnu::always_inline]] void evaluateAppReady(const Code& n) {
    Operand function = read(*n.a, env_);
    requireClosure(*function);
    call(std::move(function), read(*n.b, env_));
  }

  [[gnu::always_inline]] void evaluateLetReady(const Code& n) {
    bind(n, read(*n.a, env_).take());
    code_ = n.b;
  }

  // The assignment is made where it is bound, without a frame; its effect
  // stays where it was, before the body.
  [[gnu::always_inline]] void evaluateLetAssign(const Code& n) {
    makeAssignment(*n.a);
    bind(n, makeUnit());
    code_ = n.b;
  }

  [[gnu::always_inline]] void evaluateIfReady(const Code& n) {
    const Operand condition = read(*n.a, env_);
    startSides(pushIf(n), conditionOf(*condition));
  }

  // The condition is a direct ordering: its word is all the `if` keeps, so
  // no boolean is made. The checks are the ordering's own, in its order.
  [[gnu::always_inline]] void evaluateIfOrder(const Code& n) {
    const Code& order = *n.a;
    const Operand left = read(*order.a, env_);
    checkLeft(order, *left);
    const Operand right = read(*order.b, env_);
    const Condition condition{orderingWord(comparisonOf(operatorOf(order)), intOf(*left), intOf(*right)),
                              left.value->certain && right.value->certain};
    startSides(pushIf(n), condition);
  }

  // ---- nodes read in place

  // The value of an operand, side or body that the compiler marked ready:
  // a direct node (DerefReady, OperatorReady) computed on the spot, or a
  // variable or a constant read where it is kept.
  template <class E>
  [[gnu::always_inline]] Operand read(const Code& c, const E& env) {
    if (c.direct != 0) return owned(compute(c, env));
    return Operand{variable(c, env), {}};
  }
  // A variable's or a constant's value, where it is kept.
  template <class E>
  [[gnu::always_inline]] static const Value* variable(const Code& c, const E& env) {
    switch (c.kind) {
      case CodeKind::Const:
        return c.constant.get();
      case CodeKind::Argument:
        return &env.argument();
      case CodeKind::Capture:
        return env.closure->captures()[c.slot].get();
      case CodeKind::Local:
        return env.slots()[c.slot].get();
      case CodeKind::Lambda:
      case CodeKind::App:
      case CodeKind::AppReadyFunction:
      case CodeKind::AppReadyArgument:
      case CodeKind::AppReady:
      case CodeKind::Let:
      case CodeKind::LetReady:
      case CodeKind::LetAssign:
      case CodeKind::If:
      case CodeKind::IfReady:
      case CodeKind::IfOrder:
      case CodeKind::Ref:
      case CodeKind::RefReady:
      case CodeKind::Deref:
      case CodeKind::DerefReady:
      case CodeKind::Assign:
      case CodeKind::AssignReadyTarget:
      case CodeKind::AssignReadyValue:
      case CodeKind::AssignReady:
      case CodeKind::Operator:
      case CodeKind::OperatorReadyLeft:
      case CodeKind::OperatorReadyRight:
      case CodeKind::OperatorReady:
        break;
    }
    impossible();
  }

  // A direct node's value. Recurses at most as deep as `direct` says.
  template <class E>
  [[gnu::noinline]] ValuePtr compute(const Code& n, const E& env) {
    return computeHere(n, env);
  }
  // compute(), inline where it is used.
  template <class E>
  [[gnu::always_inline]] ValuePtr computeHere(const Code& n, const E& env) {
    if (n.kind == CodeKind::DerefReady) return derefValue(n, env);
    return operatorValue(n, env);
  }

  // What a DerefReady's target holds.
  template <class E>
  ValuePtr derefValue(const Code& n, const E& env) {
    const Operand target = read(*n.a, env);
    return joiner_.read(state_, *target);
  }

  // An OperatorReady's value: the left operand read and checked, then the
  // right one read, then the operation.
  template <class E>
  [[gnu::always_inline]] ValuePtr operatorValue(const Code& n, const E& env) {
    const Operand left = read(*n.a, env);
    checkLeft(n, *left);
    const Operand right = read(*n.b, env);
    return operate(operatorOf(n), *left, *right);
  }

  // An AssignReady's effect: the target read and checked, then the value
  // read and written through it.
  [[gnu::always_inline]] void makeAssignment(const Code& n) {
    const Operand target = read(*n.a, env_);
    requireLocation(*target);
    joiner_.write(state_, *target, read(*n.b, env_).take());
  }

  // ---- return steps: the top frame receives value_ (reached in state_).

  [[gnu::always_inline]] void returnTo(Frame& f) {
    switch (f.kind) {
      case FrameKind::LetBody:
        env_ = std::move(f.env);
        bind(*f.code, std::move(value_));
        resume(f.code->b);
        stack_.popEmpty();
        return;
      case FrameKind::CallFunction:
        requireClosure(*value_);
        return evaluateNext(f, FrameKind::CallArgument);
      case FrameKind::CallFunctionReadyArgument: {
        requireClosure(*value_);
        ValuePtr argument = read(*f.code->b, f.env).take();
        Operand function = owned(std::move(value_));
        stack_.pop();
        return call(std::move(function), owned(std::move(argument)));
      }
      case FrameKind::CallArgument: {
        Operand function = owned(std::move(f.value));
        stack_.popEmpty();
        return call(std::move(function), owned(std::move(value_)));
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
      case FrameKind::AssignTarget:
        requireLocation(*value_);
        return evaluateNext(f, FrameKind::AssignValue);
      case FrameKind::AssignTargetReadyValue: {
        requireLocation(*value_);
        ValuePtr value = read(*f.code->b, f.env).take();
        const ValuePtr target = std::move(value_);
        stack_.pop();
        return assign(*target, std::move(value));
      }
      case FrameKind::AssignValue: {
        const ValuePtr target = std::move(f.value);
        stack_.popEmpty();
        return assign(*target, std::move(value_));
      }
      case FrameKind::OperandLeft:
        checkLeft(*f.code, *value_);
        return evaluateNext(f, FrameKind::OperandRight);
      case FrameKind::OperandLeftReadyRight: {
        checkLeft(*f.code, *value_);
        const Operand right = read(*f.code->b, f.env);
        value_ = operate(operatorOf(*f.code), *value_, *right);
        stack_.pop();
        return;
      }
      case FrameKind::OperandRight:
        value_ = operate(operatorOf(*f.code), *f.value, *value_);
        stack_.pop();
        return;
    }
  }

  // ---- shared pieces

  // `f` keeps the value just returned and becomes `next`; the second operand
  // of its node (`b`) runs in its environment.
  [[gnu::always_inline]] void evaluateNext(Frame& f, FrameKind next) {
    f.kind = next;
    f.value = std::move(value_);
    env_ = std::move(f.env);
    resume(f.code->b);
  }

  [[gnu::always_inline]] void give(ValuePtr v) {
    value_ = std::move(v);
    returning_ = true;
  }

  [[gnu::always_inline]] void resume(const Code* code) {
    code_ = code;
    returning_ = false;
  }

  // A `let`'s variable gets its value (dropped when nothing reads it).
  [[gnu::always_inline]] void bind(const Code& let, ValuePtr value) {
    if (let.slot != 0) env_.slots()[let.slot] = std::move(value);
  }

  void allocate(ValuePtr init) { give(state_.allocate(std::move(init))); }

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
    Frame& f = stack_.push(FrameKind::IfElse);
    f.code = &n;
    return f;
  }

  // `f` (an IfElse frame for an `if` node) keeps the condition's payload,
  // and a split opens: both sides start from the state as it is. The then
  // side runs next, in env_, the `if`'s environment. The payload is examined only where the join
  // selects: the condition is typed public and its value is certain, so it
  // is the same for every secret. Only a then side that takes steps leaves
  // env_, so only then does `f` keep a copy of it for the else side.
  [[gnu::always_inline]] void startSides(Frame& f, Condition condition) {
    f.number = condition.payload;
    f.selects = f.code->publicCondition && condition.certain;
    state_.openSplit();
    if (f.code->readySides & kThenReady) {
      value_ = read(*f.code->b, env_).take();
      return elseSide(f);
    }
    f.env = env_;
    resume(f.code->b);
  }

  // The then side's value goes into `f`, which becomes IfJoin, and its
  // writes are set aside; the else side runs next from the split's start,
  // in env_, which is the `if`'s environment again.
  [[gnu::always_inline]] void elseSide(Frame& f) {
    f.kind = FrameKind::IfJoin;
    f.value = std::move(value_);
    state_.setAside();
    if (f.code->readySides & kElseReady) {
      value_ = read(*f.code->c, env_).take();
      return joinSides(f);
    }
    resume(f.code->c);
  }

  // Both sides are done: value_ and the cells are the else side's, and the
  // then side's writes are set aside. A selecting `if` keeps the selected
  // side's value and store, and the larger of the two counters (as a join
  // does), so location numbers stay what they are whichever side is kept;
  // any other joins both under the condition's mask.
  void joinSides(Frame& f) {
    if (f.selects) {
      if (f.number != 0) value_ = std::move(f.value);
      state_.closeSplit(f.number != 0);
    } else {
      joiner_.joinEnds(maskOfPayload<Mask>(f.number), f.value, value_, state_, true);
      state_.closeSplit(true);
    }
    stack_.pop();
    returning_ = true;
  }

  // A call: a plain closure is called at once, inline in every step that
  // calls; a choice of closures runs every alternative through a
  // CallChoice frame. `function` has passed requireClosure.
  [[gnu::always_inline]] void call(Operand function, Operand argument) {
    if ((*function).kind == ValueKind::Closure) return callClosure(std::move(function), std::move(argument));
    callChoice(*function, *argument);
  }

  // One closure called: a direct function's body (eval/code.h) is computed
  // on the spot and is the call's result; any other body runs as the next
  // step in a new environment. Both counts are taken before the old
  // environment goes, which may hold the last count of either.
  [[gnu::always_inline]] void callClosure(Operand function, Operand argument) {
    const auto& closure = static_cast<const ClosureValue&>(*function);
    const FunctionCode& code = *closure.function;
    if (code.direct) {
      const CallView view{&closure, argument.value};
      const Code& body = *code.body;
      if (body.direct != 0) return give(computeHere(body, view));
      return give(ValuePtr(variable(body, view)));
    }
    Rc<ClosureValue> kept = std::move(function).take().moveAs<ClosureValue>();
    if (code.frameSize > 1) {
      env_.local = Activation::make(code.frameSize, argument.value);
    } else {
      env_.local = std::move(argument).take();
    }
    env_.closure = std::move(kept);
    resume(code.body);
  }

  [[gnu::noinline]] void callChoice(const Value& function, const Value& argument) {
    const Alternatives closures(function, ValueKind::Closure);
    if (closures.size() > 1) {
      Frame& f = stack_.push(FrameKind::CallChoice);
      f.value = ValuePtr(&function);
      f.env.local = Rc<RcObject>(&argument);
      f.number = 0;
      state_.openSplit();
    }
    callAlternative(closures.value(0), argument);
  }

  // The CallChoice frame keeps both alive.
  void callAlternative(const Value& closure, const Value& argument) {
    callClosure(Operand{&closure, {}}, Operand{&argument, {}});
  }

  // Alternative f.number has returned: its result is joined into those of
  // the alternatives before it (the first is kept as it is) and set aside,
  // and the next one runs from the split's start.
  void returnToCallChoice(Frame& f) {
    const Alternatives closures(*f.value, ValueKind::Closure);
    if (f.number == 0) {
      joined_.push_back(std::move(value_));
      state_.setAside();
    } else {
      joiner_.joinEnds(closures.mask(f.number), value_, joined_.back(), state_, false);
    }
    if (++f.number == closures.size()) {
      value_ = std::move(joined_.back());
      joined_.pop_back();
      state_.closeSplit(true);
      stack_.pop();
      return;
    }
    callAlternative(closures.value(f.number), f.env.argument());
  }

  FrameStack stack_;
  // The joined values of the CallChoice frames on the stack, innermost last
  // (their stores are set aside in state_).
  std::vector<ValuePtr> joined_;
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
