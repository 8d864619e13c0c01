// The run loop: a machine with an explicit continuation stack.
//
// The machine is either running a computation on a state or returning an
// outcome to the frame on top of the stack. Two sorts of frame exist:
//
// - Bind frames stand for "the next step, once for every leaf" (the
//   continuation of bindOutcome). A Leaf reaching one pops it and applies
//   it. A Branch reaching one is bound side by side: the frame is turned
//   into RebindThen (keeping the selector and the whenFalse side) and a copy
//   of it is pushed to run on whenTrue; the result then goes to RebindThen,
//   which becomes RebindElse and pushes the copy again for whenFalse; the
//   second result goes to RebindElse, which rebuilds the Branch. This is
//   bindOutcome exactly, whenTrue first, with its recursion on the stack.
// - Outcome frames take a whole outcome: IfElse receives the then side's
//   outcome and starts the else side from the saved state, IfJoin receives
//   the else side's and builds the Branch with the unread selector.
//
// A `let` or function body is substituted and compiled when its frame is
// applied, and run as a tail step (its frame is already gone), so a loop
// through a stored function runs in constant stack. The stack is a vector on
// the accounted heap; a program that keeps deepening it ends with the
// out-of-memory report or the time limit, never a native stack overflow.
#include <vector>

#include "base/errors.h"
#include "lang/messages.h"
#include "tests/eval/reference/eval.h"
#include "tests/eval/reference/primitives.h"
#include "tests/eval/reference/work.h"

namespace varnel::reference {

namespace work {
std::uint64_t budget = 0;
std::uint64_t spent = 0;
bool counting = false;
void exhausted() { throw WorkBudgetExhausted{}; }
}  // namespace work

void setEvalWorkBudget(std::uint64_t steps) { work::budget = steps; }

namespace {

enum class FrameKind : unsigned char {
  // Bind frames (applied once per leaf).
  LetBody,       // number: var; term: body; bufferSize
  AppFunction,   // first: argument; bufferSize
  AppArgument,   // term: the Lambda; bufferSize
  IfCondition,   // first: then side; second: else side
  RefInit,       //
  DerefTarget,   //
  AssignTarget,  // first: new value
  AssignValue,   // number: location
  ArithLeft,     // op; first: right operand
  ArithRight,    // op; term: left value
  OrderLeft,     // op; first: right operand
  OrderRight,    // op; term: left value
  EqualLeft,     // first: right operand
  EqualRight,    // term: left value
  // Outcome frames (take the whole outcome).
  IfElse,      // selector; first: else side; state: where both sides start
  IfJoin,      // selector; outcome: the then side's
  RebindThen,  // rebound + the bind frame's fields; selector; outcome: whenFalse
  RebindElse,  // rebound + the bind frame's fields; selector; outcome: bound whenTrue
};

bool isBindFrame(FrameKind k) { return k < FrameKind::IfElse; }

struct Frame {
  FrameKind kind = FrameKind::LetBody;
  FrameKind rebound = FrameKind::LetBody;  // RebindThen/RebindElse: the bind frame's kind
  unsigned char op = 0;
  std::uint32_t selector = 0;
  std::int32_t number = 0;
  std::int32_t bufferSize = 0;
  ComputationPtr first{};
  ComputationPtr second{};
  TermPtr term{};
  EvalState state{};
  OutcomePtr outcome{};
};

[[noreturn]] void impossible() { throw Fail{msg::kImpossibleBang}; }

}  // namespace

OutcomePtr run(const ComputationPtr& computation, const EvalState& initial) {
  struct Counting {
    Counting() {
      work::spent = 0;
      work::counting = true;
    }
    ~Counting() { work::counting = false; }
  } counting;

  std::vector<Frame> stack;
  ComputationPtr c = computation;
  EvalState s = initial;
  OutcomePtr result;
  bool returning = false;

  for (;;) {
    work::step();
    if (!returning) {
      const Computation& n = *c;
      switch (n.kind) {
        case ComputationKind::Const:
          result = pure(n.term, s);
          returning = true;
          break;
        case ComputationKind::Let:
          stack.push_back(
              Frame{.kind = FrameKind::LetBody, .number = n.var, .bufferSize = n.bufferSize, .term = n.term});
          c = n.first;
          break;
        case ComputationKind::App:
          stack.push_back(Frame{.kind = FrameKind::AppFunction, .bufferSize = n.bufferSize, .first = n.second});
          c = n.first;
          break;
        case ComputationKind::If:
          stack.push_back(Frame{.kind = FrameKind::IfCondition, .first = n.second, .second = n.third});
          c = n.first;
          break;
        case ComputationKind::Ref:
          stack.push_back(Frame{.kind = FrameKind::RefInit});
          c = n.first;
          break;
        case ComputationKind::Deref:
          stack.push_back(Frame{.kind = FrameKind::DerefTarget});
          c = n.first;
          break;
        case ComputationKind::Assign:
          stack.push_back(Frame{.kind = FrameKind::AssignTarget, .first = n.second});
          c = n.first;
          break;
        case ComputationKind::Arith:
          stack.push_back(Frame{.kind = FrameKind::ArithLeft, .op = n.op, .first = n.second});
          c = n.first;
          break;
        case ComputationKind::Order:
          stack.push_back(Frame{.kind = FrameKind::OrderLeft, .op = n.op, .first = n.second});
          c = n.first;
          break;
        case ComputationKind::Equal:
          stack.push_back(Frame{.kind = FrameKind::EqualLeft, .first = n.second});
          c = n.first;
          break;
      }
      continue;
    }

    if (stack.empty()) return result;
    Frame& top = stack.back();

    if (!isBindFrame(top.kind)) {
      switch (top.kind) {
        case FrameKind::IfElse:
          c = std::move(top.first);
          s = std::move(top.state);
          top.kind = FrameKind::IfJoin;
          top.state = EvalState{};
          top.outcome = std::move(result);
          returning = false;
          break;
        case FrameKind::IfJoin:
          result = OutcomePtr(new Branch(top.selector, std::move(result), std::move(top.outcome)));
          stack.pop_back();
          break;
        case FrameKind::RebindThen: {
          OutcomePtr whenFalse = std::move(top.outcome);
          top.kind = FrameKind::RebindElse;
          top.outcome = std::move(result);
          Frame again = top;
          again.kind = top.rebound;
          again.outcome = OutcomePtr();
          stack.push_back(std::move(again));
          result = std::move(whenFalse);
          break;
        }
        case FrameKind::RebindElse:
          result = OutcomePtr(new Branch(top.selector, std::move(result), std::move(top.outcome)));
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

    if (result->kind == OutcomeKind::Branch) {
      const auto& branch = static_cast<const Branch&>(*result);
      Frame again = top;
      top.rebound = top.kind;
      top.kind = FrameKind::RebindThen;
      top.selector = branch.selector;
      top.outcome = branch.whenFalse;
      OutcomePtr whenTrue = branch.whenTrue;
      stack.push_back(std::move(again));
      result = std::move(whenTrue);
      continue;
    }

    // A Leaf: apply the frame to its value and state.
    TermPtr v;
    {
      const auto& leaf = static_cast<const Leaf&>(*result);
      v = leaf.value;
      s = leaf.state();
    }
    result = OutcomePtr();
    Frame f = std::move(top);
    stack.pop_back();
    returning = false;
    switch (f.kind) {
      case FrameKind::LetBody:
        c = eval(subst(f.term, v, f.number), f.bufferSize);
        break;
      case FrameKind::AppFunction:
        // The function must be checked before its argument is evaluated.
        if (v->kind != TermKind::Lambda) throw Fail{msg::kImpossible};
        stack.push_back(Frame{.kind = FrameKind::AppArgument, .bufferSize = f.bufferSize, .term = v});
        c = std::move(f.first);
        break;
      case FrameKind::AppArgument: {
        const auto& lambda = static_cast<const Lambda&>(*f.term);
        c = eval(subst(lambda.body, v, lambda.param), f.bufferSize);
        break;
      }
      case FrameKind::IfCondition:
        if (v->kind != TermKind::BoolLit) impossible();
        // The payload is copied into the frame, never examined.
        stack.push_back(Frame{.kind = FrameKind::IfElse,
                              .selector = static_cast<const BoolLit&>(*v).value,
                              .first = std::move(f.second),
                              .state = s});
        c = std::move(f.first);
        break;
      case FrameKind::RefInit: {
        Allocation a = allocateLocation(s, std::move(v));
        result = pure(std::move(a.location), a.state);
        returning = true;
        break;
      }
      case FrameKind::DerefTarget:
        if (!isLocation(*v)) impossible();
        result = pure(lookupLocation(s, cellOf(*v)), s);
        returning = true;
        break;
      case FrameKind::AssignTarget:
        if (!isLocation(*v)) impossible();
        stack.push_back(Frame{.kind = FrameKind::AssignValue, .number = cellOf(*v)});
        c = std::move(f.first);
        break;
      case FrameKind::AssignValue:
        result = pure(unitValue(), updateLocation(s, f.number, std::move(v)));
        returning = true;
        break;
      case FrameKind::ArithLeft:
      case FrameKind::OrderLeft:
        if (v->kind != TermKind::IntLit) impossible();
        stack.push_back(Frame{.kind = f.kind == FrameKind::ArithLeft ? FrameKind::ArithRight : FrameKind::OrderRight,
                              .op = f.op,
                              .term = std::move(v)});
        c = std::move(f.first);
        break;
      case FrameKind::ArithRight:
        if (v->kind != TermKind::IntLit) impossible();
        result = pure(arithmetic(static_cast<ArithOperator>(f.op), static_cast<const IntLit&>(*f.term),
                                 static_cast<const IntLit&>(*v)),
                      s);
        returning = true;
        break;
      case FrameKind::OrderRight:
        if (v->kind != TermKind::IntLit) impossible();
        result = pure(ordering(static_cast<CompareOperator>(f.op), static_cast<const IntLit&>(*f.term),
                               static_cast<const IntLit&>(*v)),
                      s);
        returning = true;
        break;
      case FrameKind::EqualLeft:
        // Kinds are examined only once both operands are evaluated.
        stack.push_back(Frame{.kind = FrameKind::EqualRight, .term = std::move(v)});
        c = std::move(f.first);
        break;
      case FrameKind::EqualRight:
        result = pure(equality(*f.term, *v), s);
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

}  // namespace varnel::reference
