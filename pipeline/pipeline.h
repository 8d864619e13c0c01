// One run of a program, from its text and the secret's bytes to the report,
// inside the process and without touching it.
//
// runPipeline does, in order: the secret's bytes to the integer, parsing,
// the wrapper `let flag = (secret :> private int) in program`, checking, the
// release check, compilation, evaluation, and the result line. Every error kind raised on the way becomes its report
// here (Parse Error, Type Error, or "unhandled exception: ..."), so callers get a Report and nothing else; the one
// exception is the evaluator's WorkBudgetExhausted, which only a caller that set a budget can see, and which passes
// through. The pipeline owns nothing of the process: no descriptors, signals, timers or exit; where the driver needs to
// act between phases (the time limits) it passes hooks.
//
// The phases are also offered one by one for callers that check a program
// once and run it many times (benchmarks, fuzzing, the constant-time tests):
// checkSource, withSecret and releaseCheck (pipeline/verdict.h, which holds
// everything before evaluation), evaluateProgram and releaseResult are
// exactly the steps runPipeline takes. evaluateProgram is the only code
// here that calls the evaluator.
//
// Constant time: the secret's bytes are copied and the copy marked secret
// (pipeline/ct.h) before anything reads them; the result is declassified
// only by releaseResult, for a type the checker proved public. A run ends in
// one value and one store whatever the secret, so printing it and tearing
// it down do the same work for every secret.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "eval/eval.h"
#include "lang/term.h"
#include "lang/tycon.h"
#include "pipeline/limits.h"
#include "pipeline/report.h"
#include "pipeline/verdict.h"

namespace varnel {

// Called just before the compiled program runs and just after it ends;
// `context` is passed to both. Either may be null. `tuning` is how the
// program is compiled (eval/code.h); only tests change it.
struct PipelineHooks {
  void (*evaluationStarts)(void* context) = nullptr;
  void (*evaluationEnds)(void* context) = nullptr;
  void* context = nullptr;
  CompileTuning tuning;
};

// The whole run. `source` is used as given (the intake bounds it by
// SOURCE_MAX_BYTES). From the secret's fixed buffer the work does not
// depend on its length; a span's first SECRET_MAX_BYTES bytes are copied
// into one first.
Report runPipeline(std::string_view source, const SecretBytes& secret, const PipelineHooks& hooks = {});
Report runPipeline(std::string_view source, std::span<const unsigned char> secret, const PipelineHooks& hooks = {});

// A finished run with the code its closures refer to (destroyed last).
struct Evaluation {
  std::unique_ptr<Program> program;
  RunResult run;
};

// Compilation and evaluation, with the hooks around the part that runs.
// Raises Fail, NotFound or Overflow on internal states, and
// WorkBudgetExhausted when a budget is set.
Evaluation evaluateProgram(const CheckedProgram& program, const PipelineHooks& hooks = {});
// Declassifies the result and renders the result line "value : type\n".
// Only for a type that passed the release check.
std::string releaseResult(Evaluation& result, const Tycon& type);

}  // namespace varnel
