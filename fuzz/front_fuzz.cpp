// libFuzzer harness for the front end: parseProgram on the input cut to the
// SOURCE_MAX_BYTES a run reads.
//
// Beyond "no crash, no sanitizer report, no time-out", it checks for every
// input:
// - a failed parse has exactly one report, in one of the shapes a report can
//   have ("Parse error", "Parse error: Expected " + message, or the
//   unbound-name text);
// - a parsed tree is closed and well numbered: every Var refers to an
//   enclosing binder or to flag, no two binders share a number, and every
//   written arrow type carries its label as its effect;
// - parsing is deterministic;
// - the parser agrees with the literal reading of the grammar (every failed
//   attempt run again wherever it is met again) whenever that reading
//   finishes within a step budget: same report, or the same tree up to the
//   numbering of binders.
// Any violation aborts, which libFuzzer reports as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "bigint/bigint.h"
#include "bigint/bigint_text.h"
#include "front/front.h"
#include "pipeline/limits.h"

namespace {

using namespace varnel;

// The literal reading is exponential on some inputs; beyond this many steps
// the comparison is skipped.
constexpr std::uint64_t kLiteralStepBudget = 100000;

[[noreturn]] void violation(const char* what, const std::string& detail) {
  std::fprintf(stderr, "front_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

// substr clamps to s, so an s shorter than p compares unequal instead of throwing.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Accepts only the three report shapes and aborts on anything else; the two fixed expectation
// texts are the only ones allowed without a position and an excerpt.
void checkReport(const std::string& r) {
  if (r == "Parse error") return;
  if (startsWith(r, "Variable \"")) {
    if (r.find("\" not in scope at ") == std::string::npos) violation("malformed unbound-name report", r);
    return;
  }
  if (!startsWith(r, "Parse error: Expected ")) violation("report of unknown shape", r);
  // 22 is the length of "Parse error: Expected ", so m is the expectation message alone.
  std::string_view m = std::string_view(r).substr(22);
  if (m == "Satisfying character" || m == "Any character at end of file") return;
  // The marker is 12 bytes: a newline, five spaces, "Near:" and a space.
  std::size_t near = m.find("\n     Near: ");
  if (m.find(" at ") == std::string::npos || near == std::string::npos) violation("malformed expectation", r);
  // What follows the marker is the excerpt; for example, m ending in "\n     Near: abc" gives 3
  // bytes, and anything over 20 aborts.
  if (m.size() - near - 12 > 20) violation("excerpt longer than 20 characters", r);
}

// Every arrow in t has effect == label.
void checkWrittenType(const TyconPtr& root) {
  // The walk uses an explicit stack. Only TyRef and TyArrow have child types, so every other shape
  // is a leaf.
  std::vector<const Tycon*> todo{root.get()};
  while (!todo.empty()) {
    const Tycon* t = todo.back();
    todo.pop_back();
    if (const auto* r = std::get_if<TyRef>(&t->shape)) todo.push_back(r->element.get());
    if (const auto* a = std::get_if<TyArrow>(&t->shape)) {
      // The arrow's effect is compared with the label of the same Tycon node that holds the arrow.
      if (a->effect != t->label) violation("written arrow whose effect is not its label", "");
      todo.push_back(a->domain.get());
      todo.push_back(a->codomain.get());
    }
  }
}

// Closedness and distinct binders, walking with an explicit stack.
void checkTree(const TermPtr& root, VarId flag) {
  // Visit checks one term and pushes its children; Enter and Leave bracket the scope of one
  // binder.
  enum class Action { Visit, Enter, Leave };
  struct Item {
    Action action;
    const Term* term;
    VarId var;
  };
  // flag is put in first, so a binder that reuses flag's number counts as a duplicate.
  std::unordered_set<VarId> binders{flag};
  // A count per number, not a set. flag keeps 1 for the whole walk, so it is in scope everywhere.
  std::unordered_map<VarId, int> inScope{{flag, 1}};
  std::vector<Item> todo{{Action::Visit, root.get(), 0}};
  auto visit = [&todo](const TermPtr& t) { todo.push_back({Action::Visit, t.get(), 0}); };
  // Pushed in reverse: the body runs between Enter and Leave.
  auto scoped = [&todo](VarId v, const TermPtr& body) {
    todo.push_back({Action::Leave, nullptr, v});
    todo.push_back({Action::Visit, body.get(), 0});
    todo.push_back({Action::Enter, nullptr, v});
  };
  while (!todo.empty()) {
    // The item is copied before pop_back, which would destroy the back element.
    Item it = todo.back();
    todo.pop_back();
    if (it.action == Action::Enter) {
      // Binders are never removed from this set, so a number reused anywhere in the tree aborts,
      // even by two sibling lets that never overlap.
      if (!binders.insert(it.var).second) violation("two binders share a number", std::to_string(it.var));
      ++inScope[it.var];
      continue;
    }
    if (it.action == Action::Leave) {
      // Once the count is back to 0, a later Var with that number is free.
      --inScope[it.var];
      continue;
    }
    const Term* t = it.term;
    switch (t->kind) {
      case TermKind::Unit:
      case TermKind::BoolLit:
      case TermKind::IntLit:
        break;
      case TermKind::Var: {
        // The static_cast relies on the kind tag matching the node's dynamic type; the same holds
        // for every case below.
        VarId id = static_cast<const Var*>(t)->id;
        auto f = inScope.find(id);
        // The number is free if it was never bound or if its binder's scope has already been left.
        if (f == inScope.end() || f->second <= 0) violation("free variable", std::to_string(id));
        break;
      }
      case TermKind::Lambda: {
        const auto* l = static_cast<const Lambda*>(t);
        // The parameter's written type is checked as a type; it is never pushed as a term.
        checkWrittenType(l->paramType);
        // The parameter is in scope only inside the body.
        scoped(l->param, l->body);
        break;
      }
      case TermKind::Let: {
        const auto* l = static_cast<const Let*>(t);
        scoped(l->var, l->body);
        // bound is pushed last, so it is popped before the Enter. A Var in bound that names the
        // let's own variable is therefore reported as free.
        visit(l->bound);  // outside the binder's scope, so visited first
        break;
      }
      case TermKind::App:
        // Order among these children does not matter, because none of them binds anything.
        visit(static_cast<const App*>(t)->function);
        visit(static_cast<const App*>(t)->argument);
        break;
      case TermKind::If:
        visit(static_cast<const If*>(t)->condition);
        visit(static_cast<const If*>(t)->thenBranch);
        visit(static_cast<const If*>(t)->elseBranch);
        break;
      case TermKind::Ref:
        visit(static_cast<const Ref*>(t)->init);
        break;
      case TermKind::Deref:
        visit(static_cast<const Deref*>(t)->target);
        break;
      case TermKind::Assign:
        visit(static_cast<const Assign*>(t)->target);
        visit(static_cast<const Assign*>(t)->newValue);
        break;
      case TermKind::ArithOp:
        visit(static_cast<const ArithOp*>(t)->left);
        visit(static_cast<const ArithOp*>(t)->right);
        break;
      case TermKind::CompareOp:
        visit(static_cast<const CompareOp*>(t)->left);
        visit(static_cast<const CompareOp*>(t)->right);
        break;
      case TermKind::Coerce:
        checkWrittenType(static_cast<const Coerce*>(t)->targetType);
        visit(static_cast<const Coerce*>(t)->expr);
        break;
    }
  }
}

// Structural equality of written types, labels included. Comparing shape.index() first ensures the
// std::get calls below never meet the wrong alternative; two leaves of the same shape compare
// equal without any payload.
bool sameWrittenType(const Tycon& a, const Tycon& b) {
  if (a.label != b.label || a.shape.index() != b.shape.index()) return false;
  if (const auto* r = std::get_if<TyRef>(&a.shape))
    return sameWrittenType(*r->element, *std::get<TyRef>(b.shape).element);
  if (const auto* x = std::get_if<TyArrow>(&a.shape)) {
    const auto& y = std::get<TyArrow>(b.shape);
    return x->effect == y.effect && sameWrittenType(*x->domain, *y.domain) &&
           sameWrittenType(*x->codomain, *y.codomain);
  }
  return true;
}

// The same tree up to a one-to-one renaming of variable numbers.
bool sameTree(const TermPtr& ra, const TermPtr& rb) {
  // The two maps keep the renaming one-to-one in both directions.
  std::unordered_map<VarId, VarId> ab, ba;
  auto sameVar = [&](VarId x, VarId y) {
    // try_emplace keeps an existing mapping. For example, pairing 3 with 7 records 3→7 and 7→3; a
    // later pair (3, 8) then fails because ab[3] is still 7.
    auto [i, newX] = ab.try_emplace(x, y);
    auto [j, newY] = ba.try_emplace(y, x);
    return i->second == y && j->second == x;
  };
  std::vector<std::pair<const Term*, const Term*>> todo{{ra.get(), rb.get()}};
  while (!todo.empty()) {
    auto [a, b] = todo.back();
    todo.pop_back();
    // A kind mismatch anywhere makes the whole comparison false.
    if (a->kind != b->kind) return false;
    auto both = [&todo](const TermPtr& x, const TermPtr& y) { todo.push_back({x.get(), y.get()}); };
    switch (a->kind) {
      case TermKind::Unit:
        break;
      case TermKind::BoolLit:
        // Compares truth values, so any two nonzero values are equal.
        if ((static_cast<const BoolLit*>(a)->value != 0) != (static_cast<const BoolLit*>(b)->value != 0)) return false;
        break;
      case TermKind::IntLit: {
        const auto* x = static_cast<const IntLit*>(a);
        const auto* y = static_cast<const IntLit*>(b);
        // Compares every word of the two integer literals.
        for (int w = 0; w < BIGINT_WORDS; ++w) {
          if (x->value[w] != y->value[w]) return false;
        }
        break;
      }
      case TermKind::Var:
        if (!sameVar(static_cast<const Var*>(a)->id, static_cast<const Var*>(b)->id)) return false;
        break;
      case TermKind::Lambda: {
        const auto* x = static_cast<const Lambda*>(a);
        const auto* y = static_cast<const Lambda*>(b);
        // The binders are paired before the bodies are compared. Each number is bound once
        // (checkTree), so this pairing covers every use of that number.
        if (!sameVar(x->param, y->param) || !sameWrittenType(*x->paramType, *y->paramType)) return false;
        both(x->body, y->body);
        break;
      }
      case TermKind::Let: {
        const auto* x = static_cast<const Let*>(a);
        const auto* y = static_cast<const Let*>(b);
        if (!sameVar(x->var, y->var)) return false;
        // Pairs are only pushed here; the order in which they are compared does not affect the
        // result.
        both(x->bound, y->bound);
        both(x->body, y->body);
        break;
      }
      case TermKind::App:
        both(static_cast<const App*>(a)->function, static_cast<const App*>(b)->function);
        both(static_cast<const App*>(a)->argument, static_cast<const App*>(b)->argument);
        break;
      case TermKind::If:
        both(static_cast<const If*>(a)->condition, static_cast<const If*>(b)->condition);
        both(static_cast<const If*>(a)->thenBranch, static_cast<const If*>(b)->thenBranch);
        both(static_cast<const If*>(a)->elseBranch, static_cast<const If*>(b)->elseBranch);
        break;
      case TermKind::Ref:
        both(static_cast<const Ref*>(a)->init, static_cast<const Ref*>(b)->init);
        break;
      case TermKind::Deref:
        both(static_cast<const Deref*>(a)->target, static_cast<const Deref*>(b)->target);
        break;
      case TermKind::Assign:
        both(static_cast<const Assign*>(a)->target, static_cast<const Assign*>(b)->target);
        both(static_cast<const Assign*>(a)->newValue, static_cast<const Assign*>(b)->newValue);
        break;
      case TermKind::ArithOp:
        // The operator must match before the operands are compared.
        if (static_cast<const ArithOp*>(a)->op != static_cast<const ArithOp*>(b)->op) return false;
        both(static_cast<const ArithOp*>(a)->left, static_cast<const ArithOp*>(b)->left);
        both(static_cast<const ArithOp*>(a)->right, static_cast<const ArithOp*>(b)->right);
        break;
      case TermKind::CompareOp:
        if (static_cast<const CompareOp*>(a)->op != static_cast<const CompareOp*>(b)->op) return false;
        both(static_cast<const CompareOp*>(a)->left, static_cast<const CompareOp*>(b)->left);
        both(static_cast<const CompareOp*>(a)->right, static_cast<const CompareOp*>(b)->right);
        break;
      case TermKind::Coerce:
        if (!sameWrittenType(*static_cast<const Coerce*>(a)->targetType, *static_cast<const Coerce*>(b)->targetType)) {
          return false;
        }
        both(static_cast<const Coerce*>(a)->expr, static_cast<const Coerce*>(b)->expr);
        break;
    }
  }
  // Every pushed pair matched.
  return true;
}

}  // namespace

// This harness needs no setup before its inputs run.
extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Copies at most SOURCE_MAX_BYTES bytes. This one string is the text for all three parses and
  // for the violation details.
  std::string text(reinterpret_cast<const char*>(data), size < SOURCE_MAX_BYTES ? size : SOURCE_MAX_BYTES);

  ParsedProgram p = parseProgram(text);
  if (p.ok) {
    // ok must come with a term and an empty report.
    if (!p.term || !p.report.empty()) violation("parsed program without a term, or with a report", text);
    checkTree(p.term, p.flagVar);
  } else {
    // A failed parse must have no term; checkReport then checks the report's shape.
    if (p.term) violation("failed parse with a term", text);
    checkReport(p.report);
  }

  // The tree is compared up to renaming, so binder numbers that differ between the two runs still
  // pass.
  ParsedProgram again = parseProgram(text);
  if (again.ok != p.ok || again.report != p.report || (p.ok && !sameTree(p.term, again.term))) {
    violation("parsing is not deterministic", text);
  }

  // replayFailures off gives the literal reading; maxSteps bounds its exponential cases.
  ParserTuning literal;
  literal.replayFailures = false;
  literal.maxSteps = kLiteralStepBudget;
  ParsedProgram reference;
  try {
    reference = parseProgram(text, literal);
  } catch (const StepLimitExceeded&) {
    // When the step budget runs out, the comparison is skipped and the input passes.
    return 0;
  }
  // The report text must match exactly, and the tree must match up to renaming.
  if (reference.ok != p.ok || reference.report != p.report || (p.ok && !sameTree(p.term, reference.term))) {
    violation("differs from the literal reading of the grammar",
              text + "\n  parser: " + (p.ok ? "a term" : p.report) +
                  "\n  literal: " + (reference.ok ? "a term" : reference.report));
  }
  return 0;
}
