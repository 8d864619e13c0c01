// Compilation of a term into a Computation tree, with an explicit work stack.
//
// Post-order, like subst: a node is visited on the way down and built once
// its compiled children are on the result stack. `let` and function bodies
// are not entered; a coercion contributes no node of its own.
#include <vector>

#include "base/errors.h"
#include "bigint/bigint.h"
#include "lang/messages.h"
#include "tests/eval/reference/eval.h"
#include "tests/eval/reference/work.h"

namespace varnel::reference {

// Compiles with two stacks instead of recursion: `tasks` holds pending nodes, each either to be
// visited or to be built, and `done` holds finished computations. For App(f, x), the visit pushes
// the App's build task, then x, then f; f and x each push a Const onto `done`; the build then
// takes x as `second` and f as `first`. Only one buffer size is accepted, and it is checked before
// any work is done.
ComputationPtr eval(const TermPtr& term, std::int32_t bufferSize) {
  if (bufferSize != static_cast<std::int32_t>(BIGINT_SIZE_IN_BYTES)) throw Fail{msg::kImpossibleBang};
  struct Task {
    const Term* node;
    bool build;
  };
  // The root is the only task to start with, and it begins in the visit phase.
  std::vector<Task> tasks{{term.get(), false}};
  std::vector<ComputationPtr> done;

  // Pops the computation built most recently. Children are finished left to right, so the
  // rightmost child comes off first.
  auto take = [&done]() {
    ComputationPtr c = std::move(done.back());
    done.pop_back();
    return c;
  };
  // Pushes the Const computation of the value `n`.
  auto constant = [&done](const Term& n) {
    auto* c = new Computation();
    ComputationPtr owner(c);
    c->kind = ComputationKind::Const;
    // The Const keeps the node `n` itself as its value.
    c->term = TermPtr(&n);
    done.push_back(std::move(owner));
  };
  // Schedules the build of `n` after its children, visited left to right.
  auto expand = [&tasks](const Term& n, std::initializer_list<const Term*> children) {
    tasks.push_back({&n, true});
    // Pushes the children in reverse, so the first child ends on top of the stack and is visited
    // and finished first. For If, the else side is pushed, then the then side, then the condition,
    // so the condition is popped first.
    for (auto it = children.end(); it != children.begin();) tasks.push_back({*--it, false});
  };

  while (!tasks.empty()) {
    const Task task = tasks.back();
    tasks.pop_back();
    // Every popped task, in either phase, counts as one step toward the work budget.
    work::step();
    const Term& n = *task.node;
    if (!task.build) {
      switch (n.kind) {
        case TermKind::Unit:
        case TermKind::BoolLit:
        case TermKind::IntLit:
        case TermKind::Lambda:
          constant(n);
          break;
        case TermKind::Var:
          // A location is a value; any other variable is one that no
          // substitution replaced.
          if (!isLocation(n)) throw Fail{msg::kImpossibleBang};
          constant(n);
          break;
        case TermKind::Coerce:
          // The operand is visited in the coercion's place with no build task, so the operand's
          // computation stands for the coercion.
          tasks.push_back({static_cast<const Coerce&>(n).expr.get(), false});
          break;
        case TermKind::Let:
          // Only the bound expression is compiled now. The body stays a term and is stored in the
          // build phase.
          expand(n, {static_cast<const Let&>(n).bound.get()});
          break;
        case TermKind::App: {
          const auto& a = static_cast<const App&>(n);
          expand(n, {a.function.get(), a.argument.get()});
          break;
        }
        case TermKind::If: {
          const auto& i = static_cast<const If&>(n);
          expand(n, {i.condition.get(), i.thenBranch.get(), i.elseBranch.get()});
          break;
        }
        case TermKind::Ref:
          expand(n, {static_cast<const Ref&>(n).init.get()});
          break;
        case TermKind::Deref:
          expand(n, {static_cast<const Deref&>(n).target.get()});
          break;
        case TermKind::Assign: {
          const auto& a = static_cast<const Assign&>(n);
          expand(n, {a.target.get(), a.newValue.get()});
          break;
        }
        case TermKind::ArithOp: {
          const auto& a = static_cast<const ArithOp&>(n);
          expand(n, {a.left.get(), a.right.get()});
          break;
        }
        case TermKind::CompareOp: {
          const auto& c = static_cast<const CompareOp&>(n);
          expand(n, {c.left.get(), c.right.get()});
          break;
        }
      }
      continue;
    }

    // Build phase: the compiled children of `n` are on top of `done`, in the order `expand` gave
    // them.
    auto* c = new Computation();
    ComputationPtr owner(c);
    switch (n.kind) {
      case TermKind::Unit:
      case TermKind::BoolLit:
      case TermKind::IntLit:
      case TermKind::Lambda:
      case TermKind::Var:
      case TermKind::Coerce:
        break;  // never scheduled for a build
      case TermKind::Let: {
        const auto& l = static_cast<const Let&>(n);
        c->kind = ComputationKind::Let;
        c->var = l.var;
        c->term = l.body;
        c->bufferSize = bufferSize;
        // The bound expression is the Let's only compiled child.
        c->first = take();
        break;
      }
      case TermKind::App:
        c->kind = ComputationKind::App;
        c->bufferSize = bufferSize;
        // The argument finished last, so it is taken before the function.
        c->second = take();
        c->first = take();
        break;
      case TermKind::If:
        c->kind = ComputationKind::If;
        // The else side is taken first, then the then side, then the condition.
        c->third = take();
        c->second = take();
        c->first = take();
        break;
      case TermKind::Ref:
        c->kind = ComputationKind::Ref;
        c->first = take();
        break;
      case TermKind::Deref:
        c->kind = ComputationKind::Deref;
        c->first = take();
        break;
      case TermKind::Assign:
        c->kind = ComputationKind::Assign;
        c->second = take();
        c->first = take();
        break;
      case TermKind::ArithOp:
        c->kind = ComputationKind::Arith;
        // The operator is stored as a raw byte and is cast back to ArithOperator when the
        // computation is run.
        c->op = static_cast<unsigned char>(static_cast<const ArithOp&>(n).op);
        c->second = take();
        c->first = take();
        break;
      case TermKind::CompareOp: {
        const CompareOperator op = static_cast<const CompareOp&>(n).op;
        // Eq becomes Equal, which accepts operands of any kind. Every other operator becomes
        // Order, which works on integers only.
        c->kind = op == CompareOperator::Eq ? ComputationKind::Equal : ComputationKind::Order;
        c->op = static_cast<unsigned char>(op);
        c->second = take();
        c->first = take();
        break;
      }
    }
    done.push_back(std::move(owner));
  }
  // The root's computation is the one left on `done` once no task remains.
  return std::move(done.back());
}

}  // namespace varnel::reference
