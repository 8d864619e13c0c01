// The parser's engine: grammar procedures run as frames of an explicit,
// heap-allocated stack driven by one loop, so a program nested as deeply as
// 2048 bytes allow (a thousand parentheses, a chain of "let" forms, a tower
// of parenthesized types) parses in bounded native stack under any build.
//
// The protocol: a procedure "calls" another by naming the step at which it
// resumes (ProcFrame::step) and pushing the callee's frame with call(); it
// "returns" with one of the return functions, which leave the outcome in the
// result register and pop its frame; the caller, resumed by the loop, reads
// the callee's outcome there. After call() or a return, a ProcFrame& the
// procedure holds is stale (the stack may have moved or shrunk), so both are
// always the last thing a procedure does.
//
// The failed attempts of Apply and Atom go through the replay cache
// (front/replay_cache.h): call() replays a recorded failure instead of
// pushing a frame when the cache vouches that the attempt would repeat it,
// and every return from those procedures tells the cache how the attempt
// ended. The engine knows nothing else of the grammar (front/grammar.cpp).
// Only the grammar includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "front/parse_outcome.h"
#include "front/parser_tuning.h"
#include "front/replay_cache.h"
#include "front/scope.h"
#include "front/stream.h"
#include "lang/term.h"
#include "lang/tycon.h"

namespace varnel {

// The grammar procedures (front/grammar.cpp).
enum class Proc : unsigned char {
  ReadTerm,  // level 1 and then the coercion loop
  Level,     // one of the operator levels 1 to 4
  Apply,     // level 5: prefixes, one atom, then arguments
  Atom,      // the atom choice
  ReadType,  // arrow chain of modified types
  Modified,  // modifiers and one base type
  Base,      // the base-type choice
};

// ProcFrame::base of a frame without a place on a side stack.
inline constexpr std::uint32_t kNoPlace = std::numeric_limits<std::uint32_t>::max();

// One activation of a procedure. Kept small: the stack holds about seven
// frames per nesting level, and touching fresh memory is most of the cost of
// a deep parse. What only some procedures need lives on side stacks of the
// grammar that follow the same last-in, first-out order.
struct ProcFrame {
  Proc proc = Proc::ReadTerm;
  unsigned char step = 0;         // where the procedure resumes
  unsigned char level = 0;        // Level: 1 to 4
  unsigned char choice = 0;       // Level: the operator whose right operand is pending
  std::uint32_t start = 0;        // index of the stream the procedure was given
  std::uint32_t cur = 0;          // index where the procedure continues
  std::uint32_t base = kNoPlace;  // the procedure's place on a side stack, if any
  Scope scope;                    // term procedures
  TermPtr acc;                    // the term built so far
};

// The result register: the outcome of the callee that returned last.
struct ProcOutcome {
  ParseOutcomeKind kind = ParseOutcomeKind::SoftFail;
  TermPtr term;
  TyconPtr type;
  CharStream rest;
  std::optional<Expectation> expect;
};

class ParseEngine {
 public:
  // A parse of the text of `origin`, from `origin`.
  ParseEngine(CharStream origin, const ParserTuning& tuning);

  CharStream origin() const { return origin_; }
  // The stream of the parsed text at `index`.
  CharStream at(std::uint32_t index) const { return origin_.at(index); }

  // Runs until the stack is empty, calling procedures.step(top frame) once
  // per step; returns the outcome of the bottom frame. Raises
  // StepLimitExceeded when the tuning's step budget runs out.
  template <class Procedures>
  ProcOutcome loop(Procedures& procedures) {
    std::uint64_t steps = 0;
    while (!stack_.empty()) {
      if (tuning_.maxSteps != 0 && steps >= tuning_.maxSteps) throw StepLimitExceeded{};
      ++steps;
      if (tuning_.stats != nullptr) ++tuning_.stats->steps;
      procedures.step(stack_.back());
    }
    return std::move(result_);
  }

  // Calls p at `start`: pushes its frame and returns it, or, when the cache
  // vouches that a recorded failure of the same attempt repeats in `scope`,
  // puts that failure in the result register at once and returns null (the
  // caller resumes as if the callee had returned).
  ProcFrame* call(Proc p, std::uint32_t start, Scope scope, unsigned level = 0) {
    if (cached(p)) {
      if (tuning_.replayFailures) {
        if (const FailureRecord* rec = cache_.find(cacheKind(p), start)) {
          if (cache_.replays(*rec, scope)) {
            if (tuning_.stats != nullptr) ++tuning_.stats->replays;
            result_.kind = rec->kind;
            result_.expect = cache_.replay(*rec);
            return nullptr;
          }
          if (tuning_.stats != nullptr) ++tuning_.stats->reruns;
        }
      }
      cache_.begin();
    }
    ProcFrame& f = stack_.emplace_back();
    f.proc = p;
    f.level = static_cast<unsigned char>(level);
    f.start = start;
    f.cur = start;
    f.scope = std::move(scope);
    return &f;
  }

  void returnTerm(TermPtr t, CharStream rest) {
    result_.kind = ParseOutcomeKind::Success;
    result_.term = std::move(t);
    result_.rest = rest;
    pop();
  }
  void returnType(TyconPtr t, CharStream rest) {
    result_.kind = ParseOutcomeKind::Success;
    result_.type = std::move(t);
    result_.rest = rest;
    pop();
  }
  void returnFailure(ParseOutcomeKind kind, std::optional<Expectation> e) {
    result_.kind = kind;
    result_.expect = e;
    pop();
  }
  // Returns the callee's failure unchanged.
  void passFailure() { pop(); }

  const ProcOutcome& callee() const { return result_; }
  bool calleeOk() const { return result_.kind == ParseOutcomeKind::Success; }
  TermPtr takeTerm() { return std::move(result_.term); }
  TyconPtr takeType() { return std::move(result_.type); }

  // The attempt in progress looked up the name read at `x`.
  void noteLookup(CharStream x, std::string_view name) { cache_.noteLookup(x.index(), name); }

 private:
  static bool cached(Proc p) { return p == Proc::Apply || p == Proc::Atom; }
  static std::size_t cacheKind(Proc p) { return p == Proc::Apply ? 0 : 1; }

  // Pops the top frame, whose outcome is already in the result register,
  // telling the cache how its attempt ended.
  void pop() {
    ProcFrame& f = stack_.back();
    if (cached(f.proc)) cache_.end(cacheKind(f.proc), f.start, result_.kind, result_.expect, f.scope);
    stack_.pop_back();
  }

  ParserTuning tuning_;
  CharStream origin_;  // the stream the parse was given; indices are into its text
  std::vector<ProcFrame> stack_;
  ProcOutcome result_;
  ReplayCache cache_;
};

}  // namespace varnel
