// Substitution with an explicit work stack, sharing unchanged subterms.
//
// A post-order walk: each node is visited once on the way down and, if it
// has children to substitute into, once more to rebuild it from their
// results. A node whose children all come back as the same pointers is
// reused as is, so substituting a variable that does not occur allocates
// nothing.
//
// Binders that carry the variable being replaced: a Lambda whose parameter
// is that variable is returned unchanged, and a Let whose variable is that
// variable gets the value in its bound term only. This is capture-free
// substitution: an inner binder of the same number shadows the outer one.
// Parsed programs never contain such a binder inside the scope of its own
// number; it arises only when a function value is substituted into a copy of
// itself (a function that returns a Lambda applied to a value it returned
// earlier), and there stopping at the binder keeps the inner function's
// parameter meaning its own argument.
#include <vector>

#include "tests/eval/reference/eval.h"
#include "tests/eval/reference/work.h"

namespace varnel::reference {

TermPtr subst(const TermPtr& term, const TermPtr& value, VarId var) {
  struct Task {
    const Term* node;
    bool rebuild;
  };
  std::vector<Task> tasks{{term.get(), false}};
  std::vector<TermPtr> done;  // results, in the order the children were visited

  auto take = [&done]() {
    TermPtr t = std::move(done.back());
    done.pop_back();
    return t;
  };

  while (!tasks.empty()) {
    const Task task = tasks.back();
    tasks.pop_back();
    work::step();
    const Term& n = *task.node;
    if (!task.rebuild) {
      switch (n.kind) {
        case TermKind::Unit:
        case TermKind::BoolLit:
        case TermKind::IntLit:
          done.emplace_back(&n);
          break;
        case TermKind::Var:
          // `var` is a binder's number, never a location's.
          done.push_back(static_cast<const Var&>(n).id == var ? value : TermPtr(&n));
          break;
        case TermKind::Lambda: {
          const auto& l = static_cast<const Lambda&>(n);
          if (l.param == var) {
            done.emplace_back(&n);  // shadowed: stop at the binder
          } else {
            tasks.push_back({&n, true});
            tasks.push_back({l.body.get(), false});
          }
          break;
        }
        case TermKind::Let: {
          const auto& l = static_cast<const Let&>(n);
          tasks.push_back({&n, true});
          if (l.var != var) tasks.push_back({l.body.get(), false});
          tasks.push_back({l.bound.get(), false});
          break;
        }
        case TermKind::App: {
          const auto& a = static_cast<const App&>(n);
          tasks.push_back({&n, true});
          tasks.push_back({a.argument.get(), false});
          tasks.push_back({a.function.get(), false});
          break;
        }
        case TermKind::If: {
          const auto& i = static_cast<const If&>(n);
          tasks.push_back({&n, true});
          tasks.push_back({i.elseBranch.get(), false});
          tasks.push_back({i.thenBranch.get(), false});
          tasks.push_back({i.condition.get(), false});
          break;
        }
        case TermKind::Ref:
          tasks.push_back({&n, true});
          tasks.push_back({static_cast<const Ref&>(n).init.get(), false});
          break;
        case TermKind::Deref:
          tasks.push_back({&n, true});
          tasks.push_back({static_cast<const Deref&>(n).target.get(), false});
          break;
        case TermKind::Assign: {
          const auto& a = static_cast<const Assign&>(n);
          tasks.push_back({&n, true});
          tasks.push_back({a.newValue.get(), false});
          tasks.push_back({a.target.get(), false});
          break;
        }
        case TermKind::ArithOp: {
          const auto& a = static_cast<const ArithOp&>(n);
          tasks.push_back({&n, true});
          tasks.push_back({a.right.get(), false});
          tasks.push_back({a.left.get(), false});
          break;
        }
        case TermKind::CompareOp: {
          const auto& c = static_cast<const CompareOp&>(n);
          tasks.push_back({&n, true});
          tasks.push_back({c.right.get(), false});
          tasks.push_back({c.left.get(), false});
          break;
        }
        case TermKind::Coerce:
          tasks.push_back({&n, true});
          tasks.push_back({static_cast<const Coerce&>(n).expr.get(), false});
          break;
      }
      continue;
    }

    // Rebuild from the children's results (popped in reverse visiting order).
    switch (n.kind) {
      case TermKind::Unit:
      case TermKind::BoolLit:
      case TermKind::IntLit:
      case TermKind::Var:
        break;  // never scheduled for a rebuild
      case TermKind::Lambda: {
        const auto& l = static_cast<const Lambda&>(n);
        TermPtr body = take();
        done.push_back(body == l.body ? TermPtr(&n) : mkLambda(l.param, l.paramType, std::move(body)));
        break;
      }
      case TermKind::Let: {
        const auto& l = static_cast<const Let&>(n);
        TermPtr body = l.var != var ? take() : l.body;
        TermPtr bound = take();
        done.push_back(bound == l.bound && body == l.body ? TermPtr(&n)
                                                          : mkLet(l.var, std::move(bound), std::move(body)));
        break;
      }
      case TermKind::App: {
        const auto& a = static_cast<const App&>(n);
        TermPtr argument = take();
        TermPtr function = take();
        done.push_back(function == a.function && argument == a.argument
                           ? TermPtr(&n)
                           : mkApp(std::move(function), std::move(argument)));
        break;
      }
      case TermKind::If: {
        const auto& i = static_cast<const If&>(n);
        TermPtr elseBranch = take();
        TermPtr thenBranch = take();
        TermPtr condition = take();
        done.push_back(condition == i.condition && thenBranch == i.thenBranch && elseBranch == i.elseBranch
                           ? TermPtr(&n)
                           : mkIf(std::move(condition), std::move(thenBranch), std::move(elseBranch)));
        break;
      }
      case TermKind::Ref: {
        TermPtr init = take();
        done.push_back(init == static_cast<const Ref&>(n).init ? TermPtr(&n) : mkRef(std::move(init)));
        break;
      }
      case TermKind::Deref: {
        TermPtr target = take();
        done.push_back(target == static_cast<const Deref&>(n).target ? TermPtr(&n) : mkDeref(std::move(target)));
        break;
      }
      case TermKind::Assign: {
        const auto& a = static_cast<const Assign&>(n);
        TermPtr newValue = take();
        TermPtr target = take();
        done.push_back(target == a.target && newValue == a.newValue ? TermPtr(&n)
                                                                    : mkAssign(std::move(target), std::move(newValue)));
        break;
      }
      case TermKind::ArithOp: {
        const auto& a = static_cast<const ArithOp&>(n);
        TermPtr right = take();
        TermPtr left = take();
        done.push_back(left == a.left && right == a.right ? TermPtr(&n)
                                                          : mkArithOp(a.op, std::move(left), std::move(right)));
        break;
      }
      case TermKind::CompareOp: {
        const auto& c = static_cast<const CompareOp&>(n);
        TermPtr right = take();
        TermPtr left = take();
        done.push_back(left == c.left && right == c.right ? TermPtr(&n)
                                                          : mkCompareOp(c.op, std::move(left), std::move(right)));
        break;
      }
      case TermKind::Coerce: {
        const auto& c = static_cast<const Coerce&>(n);
        TermPtr expr = take();
        done.push_back(expr == c.expr ? TermPtr(&n) : mkCoerce(std::move(expr), c.targetType));
        break;
      }
    }
  }
  return std::move(done.back());
}

}  // namespace varnel::reference
