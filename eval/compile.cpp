// Compilation of a checked term into slot-resolved code, in two walks with
// explicit work stacks.
//
// The first walk (post-order) computes the free variables of every function
// literal: they are what its closure captures. The second walk generates the
// code, keeping one context per function being compiled (the next free
// `let` slot and the most slots used) and, for every variable, the function
// and slot that bind it. A use of a variable bound in the current function is
// its argument or a slot; any other use is a capture of the current
// function, whose index is the variable's place in the capture list. Whether
// a function has an activation is known only once its body is compiled, so
// the uses of its parameter are compiled as Argument and turned into slot 0
// when the function turns out to bind `let`s.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/errors.h"
#include "eval/code.h"
#include "lang/messages.h"

namespace varnel {
namespace {

using VarSet = std::vector<VarId>;  // sorted, no repeats

VarSet unite(const VarSet& a, const VarSet& b) {
  VarSet out;
  out.reserve(a.size() + b.size());
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

VarSet without(VarSet s, VarId v) {
  auto it = std::lower_bound(s.begin(), s.end(), v);
  if (it != s.end() && *it == v) s.erase(it);
  return s;
}

[[noreturn]] void impossible() { throw Fail{msg::kImpossibleBang}; }

struct FreeVariables {
  std::unordered_map<const Term*, VarSet> captures;  // of every Lambda
  std::unordered_set<const Term*> unusedLets;        // Lets whose body never reads the variable
};

// The free variables of every Lambda under `root`, and the Lets whose
// variable nothing reads (a sequence `a; b` is one).
FreeVariables freeVariables(const Term* root) {
  FreeVariables found;
  auto& lists = found.captures;
  struct Task {
    const Term* node;
    bool build;
  };
  std::vector<Task> tasks{{root, false}};
  std::vector<VarSet> done;
  auto take = [&done]() {
    VarSet s = std::move(done.back());
    done.pop_back();
    return s;
  };
  while (!tasks.empty()) {
    const Task task = tasks.back();
    tasks.pop_back();
    const Term& n = *task.node;
    const TermChildren ch = childrenOf(n);
    if (!task.build) {
      if (n.kind == TermKind::Var) {
        done.push_back({static_cast<const Var&>(n).id});
      } else if (ch.n == 0) {
        done.emplace_back();
      } else {
        tasks.push_back({&n, true});
        for (int i = ch.n; i-- > 0;) tasks.push_back({ch.t[i], false});
      }
      continue;
    }
    switch (n.kind) {
      case TermKind::Lambda: {
        VarSet free = without(take(), static_cast<const Lambda&>(n).param);
        lists[&n] = free;
        done.push_back(std::move(free));
        break;
      }
      case TermKind::Let: {
        const VarId var = static_cast<const Let&>(n).var;
        VarSet body = take();
        if (!std::binary_search(body.begin(), body.end(), var)) found.unusedLets.insert(&n);
        body = without(std::move(body), var);
        VarSet bound = take();
        done.push_back(unite(bound, body));
        break;
      }
      case TermKind::Unit:
      case TermKind::BoolLit:
      case TermKind::IntLit:
      case TermKind::Var:
      case TermKind::App:
      case TermKind::If:
      case TermKind::Ref:
      case TermKind::Deref:
      case TermKind::Assign:
      case TermKind::ArithOp:
      case TermKind::CompareOp:
      case TermKind::Coerce: {
        VarSet all;
        for (int i = 0; i < ch.n; ++i) all = unite(all, take());
        done.push_back(std::move(all));
        break;
      }
    }
  }
  return found;
}

class Compiler {
 public:
  Compiler(Program& p, const ConditionLabels* conditions, CompileTuning tuning)
      : program_(p), conditions_(conditions), tuning_(tuning) {}

  const FunctionCode* compile(const Term* root) {
    free_ = freeVariables(root);
    FunctionCode* main = newFunction();
    static const VarSet none;
    contexts_.push_back({main, &none, 1, 1, 0});
    tasks_.push_back({Step::Visit, root});
    while (!tasks_.empty()) {
      const Task task = tasks_.back();
      tasks_.pop_back();
      switch (task.step) {
        case Step::Visit:
          visit(*task.node);
          break;
        case Step::Build:
          build(*task.node);
          break;
        case Step::BindLet: {
          Context& f = contexts_.back();
          bindings_[static_cast<const Let&>(*task.node).var] = {contexts_.size(), f.nextSlot};
          f.maxSlots = std::max(f.maxSlots, ++f.nextSlot);
          break;
        }
        case Step::UnbindLet:
          --contexts_.back().nextSlot;
          break;
        case Step::EnterFunction: {
          const auto& l = static_cast<const Lambda&>(*task.node);
          const VarSet& caps = free_.captures.at(&l);
          contexts_.push_back({newFunction(), &caps, 1, 1, argumentUses_.size()});
          bindings_[l.param] = {contexts_.size(), 0};
          break;
        }
        case Step::LeaveFunction: {
          Context& f = contexts_.back();
          f.function->frameSize = f.maxSlots;
          f.function->captureCount = static_cast<std::uint32_t>(f.captures->size());
          if (f.maxSlots > 1) {
            for (std::size_t i = f.firstArgumentUse; i < argumentUses_.size(); ++i) {
              *argumentUses_[i] = CodeKind::Local;  // slot 0
            }
          }
          argumentUses_.resize(f.firstArgumentUse);
          f.function->body = take();
          f.function->direct = f.maxSlots == 1 && ready(*f.function->body);
          finished_ = f.function;
          contexts_.pop_back();
          break;
        }
      }
    }
    main->frameSize = contexts_.back().maxSlots;
    main->body = take();
    return main;
  }

 private:
  enum class Step : unsigned char { Visit, Build, BindLet, UnbindLet, EnterFunction, LeaveFunction };
  struct Task {
    Step step;
    const Term* node;
  };
  struct Context {
    FunctionCode* function;
    const VarSet* captures;
    std::uint32_t nextSlot;
    std::uint32_t maxSlots;
    // This function's uses of its parameter are argumentUses_[first..]:
    // uses are recorded in order and an inner function is finished before
    // its outer function goes on.
    std::size_t firstArgumentUse;
  };
  struct Binding {
    std::size_t depth;  // contexts_.size() while the binder's function was compiled
    std::uint32_t slot;
  };

  Code* newCode(CodeKind kind) {
    program_.code.push_back(std::make_unique<Code>());
    program_.code.back()->kind = kind;
    return program_.code.back().get();
  }
  FunctionCode* newFunction() {
    program_.functions.push_back(std::make_unique<FunctionCode>());
    program_.functions.back()->index = static_cast<std::uint32_t>(program_.functions.size() - 1);
    return program_.functions.back().get();
  }
  const Code* take() {
    const Code* c = done_.back();
    done_.pop_back();
    return c;
  }
  void constant(ValuePtr v) {
    Code* c = newCode(CodeKind::Const);
    c->constant = std::move(v);
    done_.push_back(c);
  }

  // Where the innermost function finds `v`.
  Place place(VarId v) const {
    const Context& f = contexts_.back();
    auto b = bindings_.find(v);
    if (b != bindings_.end() && b->second.depth == contexts_.size()) {
      return {b->second.slot == 0 ? CodeKind::Argument : CodeKind::Local, b->second.slot};
    }
    auto it = std::lower_bound(f.captures->begin(), f.captures->end(), v);
    if (it == f.captures->end() || *it != v) impossible();
    return {CodeKind::Capture, static_cast<std::uint32_t>(it - f.captures->begin())};
  }
  // Records a use of the parameter, to become slot 0 if the function turns
  // out to have an activation.
  void noteUse(CodeKind& kind) {
    if (kind == CodeKind::Argument) argumentUses_.push_back(&kind);
  }

  void visit(const Term& n) {
    switch (n.kind) {
      case TermKind::Unit:
        constant(makeUnit());
        return;
      case TermKind::BoolLit:
        constant(makeBool(static_cast<const BoolLit&>(n).value, true));
        return;
      case TermKind::IntLit:
        constant(makeInt(static_cast<const IntLit&>(n).value));
        return;
      case TermKind::Var: {
        const Place p = place(static_cast<const Var&>(n).id);
        Code* c = newCode(p.kind);
        c->slot = p.slot;
        noteUse(c->kind);
        done_.push_back(c);
        return;
      }
      case TermKind::Coerce:
        // No run-time effect: the operand's code stands for the coercion.
        tasks_.push_back({Step::Visit, static_cast<const Coerce&>(n).expr.get()});
        return;
      case TermKind::Lambda:
        tasks_.push_back({Step::Build, &n});
        tasks_.push_back({Step::LeaveFunction, &n});
        tasks_.push_back({Step::Visit, static_cast<const Lambda&>(n).body.get()});
        tasks_.push_back({Step::EnterFunction, &n});
        return;
      case TermKind::Let: {
        // A variable nothing reads gets no slot: its value is dropped.
        const auto& l = static_cast<const Let&>(n);
        const bool used = !free_.unusedLets.contains(&n);
        tasks_.push_back({Step::Build, &n});
        if (used) tasks_.push_back({Step::UnbindLet, &n});
        tasks_.push_back({Step::Visit, l.body.get()});
        if (used) tasks_.push_back({Step::BindLet, &n});
        tasks_.push_back({Step::Visit, l.bound.get()});
        return;
      }
      case TermKind::App:
      case TermKind::If:
      case TermKind::Ref:
      case TermKind::Deref:
      case TermKind::Assign:
      case TermKind::ArithOp:
      case TermKind::CompareOp: {
        const TermChildren ch = childrenOf(n);
        tasks_.push_back({Step::Build, &n});
        for (int i = ch.n; i-- > 0;) tasks_.push_back({Step::Visit, ch.t[i]});
        return;
      }
    }
  }

  void build(const Term& n) {
    switch (n.kind) {
      case TermKind::Unit:
      case TermKind::BoolLit:
      case TermKind::IntLit:
      case TermKind::Var:
      case TermKind::Coerce:
        return;  // never scheduled for a build
      case TermKind::Lambda: {
        const VarSet& caps = free_.captures.at(&n);
        if (caps.empty()) {
          constant(ClosureValue::make(finished_, 0));
          return;
        }
        Code* c = newCode(CodeKind::Lambda);
        c->function = finished_;
        c->captures.reserve(caps.size());
        for (VarId v : caps) c->captures.push_back(place(v));
        for (Place& p : c->captures) noteUse(p.kind);
        done_.push_back(c);
        return;
      }
      case TermKind::Let: {
        Code* c = newCode(CodeKind::Let);
        c->slot = free_.unusedLets.contains(&n) ? 0 : bindings_.at(static_cast<const Let&>(n).var).slot;
        c->b = take();
        c->a = take();
        if (ready(*c->a)) {
          c->kind = CodeKind::LetReady;
        } else if (c->a->kind == CodeKind::AssignReady) {
          c->kind = CodeKind::LetAssign;
        }
        done_.push_back(c);
        return;
      }
      case TermKind::App:
        binary(CodeKind::App, 0);
        return;
      case TermKind::If: {
        Code* c = newCode(CodeKind::If);
        c->publicCondition = conditions_ != nullptr && conditions_->isPublic(n);
        c->c = take();
        c->b = take();
        c->a = take();
        if (ready(*c->a)) c->kind = isOrdering(*c->a) ? CodeKind::IfOrder : CodeKind::IfReady;
        c->readySides = static_cast<std::uint8_t>((ready(*c->b) ? kThenReady : 0) | (ready(*c->c) ? kElseReady : 0));
        done_.push_back(c);
        return;
      }
      case TermKind::Ref: {
        Code* c = newCode(CodeKind::Ref);
        c->a = take();
        if (ready(*c->a)) c->kind = CodeKind::RefReady;
        done_.push_back(c);
        return;
      }
      case TermKind::Deref: {
        Code* c = newCode(CodeKind::Deref);
        c->a = take();
        if (ready(*c->a)) {
          c->kind = CodeKind::DerefReady;
          c->direct = directDepth(1 + depthOnTheSpot(*c->a));
        }
        done_.push_back(c);
        return;
      }
      case TermKind::Assign:
        binary(CodeKind::Assign, 0);
        return;
      case TermKind::ArithOp:
        binary(CodeKind::Operator, static_cast<unsigned char>(operatorOf(static_cast<const ArithOp&>(n).op)));
        return;
      case TermKind::CompareOp:
        binary(CodeKind::Operator, static_cast<unsigned char>(operatorOf(static_cast<const CompareOp&>(n).op)));
        return;
    }
  }

  // A node of base kind App, Assign or Operator, given the kind that says
  // which of its two operands are read in place.
  void binary(CodeKind base, unsigned char op) {
    Code* c = newCode(base);
    c->op = op;
    c->b = take();
    c->a = take();
    const bool a = ready(*c->a);
    const bool b = ready(*c->b);
    c->kind = shaped(base, a, b);
    if (c->kind == CodeKind::OperatorReady) {
      c->direct = directDepth(1 + std::max(depthOnTheSpot(*c->a), depthOnTheSpot(*c->b)));
    }
    done_.push_back(c);
  }
  static CodeKind shaped(CodeKind base, bool readyA, bool readyB) {
    static constexpr CodeKind kApp[4] = {CodeKind::App, CodeKind::AppReadyArgument, CodeKind::AppReadyFunction,
                                         CodeKind::AppReady};
    static constexpr CodeKind kAssign[4] = {CodeKind::Assign, CodeKind::AssignReadyValue,
                                            CodeKind::AssignReadyTarget, CodeKind::AssignReady};
    static constexpr CodeKind kOperator[4] = {CodeKind::Operator, CodeKind::OperatorReadyRight,
                                              CodeKind::OperatorReadyLeft, CodeKind::OperatorReady};
    const int shape = (readyA ? 2 : 0) | (readyB ? 1 : 0);
    if (base == CodeKind::App) return kApp[shape];
    if (base == CodeKind::Assign) return kAssign[shape];
    return kOperator[shape];
  }
  static std::uint8_t directDepth(int depth) { return depth <= kMaxDirect ? static_cast<std::uint8_t>(depth) : 0; }
  static bool isOrdering(const Code& c) {
    const auto op = static_cast<Operator>(c.op);
    return c.kind == CodeKind::OperatorReady && !isArithmetic(op) && op != Operator::Eq;
  }

  // Whether `c` is read in place where it is an operand, a side or a body
  // (never without specialisation).
  bool ready(const Code& c) const { return tuning_.specialise && depthOnTheSpot(c) >= 0; }
  // 0 for a variable or a constant, its `direct` for a direct node, -1 for
  // one that takes steps.
  static int depthOnTheSpot(const Code& c) {
    if (isVariableOrConstant(c.kind)) return 0;
    return c.direct == 0 ? -1 : c.direct;
  }

  Program& program_;
  const ConditionLabels* conditions_;
  CompileTuning tuning_;
  FreeVariables free_;
  std::unordered_map<VarId, Binding> bindings_;
  std::vector<Context> contexts_;
  std::vector<CodeKind*> argumentUses_;
  std::vector<Task> tasks_;
  std::vector<const Code*> done_;
  const FunctionCode* finished_ = nullptr;  // the function LeaveFunction just completed
};

}  // namespace

std::unique_ptr<Program> compileProgram(const TermPtr& term, const ConditionLabels* conditions,
                                        CompileTuning tuning) {
  auto program = std::make_unique<Program>();
  program->main = Compiler(*program, conditions, tuning).compile(term.get());
  return program;
}

}  // namespace varnel
