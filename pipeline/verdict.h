// The verdict: what the interpreter decides about a program before it runs
// anything, reached by the same steps.
//
// Parsing, the wrapper `let flag = (secret :> private int) in program`,
// checking and the release check live here, below the evaluator, so that a
// tool that only explains verdicts (varnel-explain) reaches exactly the
// interpreter's decision and report without linking any evaluation code.
// runPipeline (pipeline/pipeline.h) takes these steps and then evaluates.
//
// Constant time: the secret's bytes are copied and the copy marked secret
// (pipeline/ct.h) before anything reads them. The checker never reads the
// secret's value, so a verdict is the same for every secret.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "check/check.h"
#include "front/front.h"
#include "lang/condition_labels.h"
#include "lang/problem.h"
#include "lang/term.h"
#include "lang/tycon.h"
#include "pipeline/limits.h"
#include "pipeline/report.h"

namespace varnel {

// The shared constants every phase reads (the basic types).
// Call once before the first run; calling again changes nothing.
void pipelineInit();

// A parsed and checked program, wrapped for one secret.
struct CheckedProgram {
  TermPtr body;  // the parsed program, in which flagVar is free
  VarId flagVar = 0;
  TermPtr wrapped;  // let flagVar = (secret :> private int) in body
  TyconPtr type;    // the type of `wrapped`, before the release check
  // The labels of the `if` conditions of `body`, for the compiler; the
  // wrapper adds no `if`, so they hold for every secret's wrapping.
  ConditionLabels conditions;
};

// Parsing, wrapping and checking. A parse failure or a TypeError comes back
// as its report; internal failures (Fail, NotFound, Overflow) are raised.
// No release check: a checked program of any type can be evaluated.
std::variant<CheckedProgram, Report> checkSource(std::string_view source, const SecretBytes& secret);
std::variant<CheckedProgram, Report> checkSource(std::string_view source, std::span<const unsigned char> secret);
// The same program wrapped for another secret. The checker never reads the
// secret's value, so the type stays valid and no second check is needed.
CheckedProgram withSecret(const CheckedProgram& program, std::span<const unsigned char> secret);
// The release check: the Type Error report for a type that may not be
// printed, or nothing.
std::optional<Report> releaseCheck(const Tycon& type);

// The report of the exception being handled, as a run ends with it: the
// "unhandled exception" line for internal failures (Fail, NotFound,
// Overflow, a stray ParseError or TypeError) and standard exceptions. Call
// only from a catch block; an exception of any other kind (an evaluation
// budget running out) is thrown on.
Report failureReport();

// A program judged without running it.
struct Verdict {
  // The report the interpreter gives a refused program (Parse Error, Type
  // Error, or an internal failure while checking); nothing when accepted.
  std::optional<Report> refusal;
  // The same refusal as data, for every refusal a program can reach; none
  // for internal states that no parsed program reaches.
  std::optional<Problem> problem;
  ParsedProgram parsed;  // the parse (with the body and flag's number when it parsed)
  TyconPtr type;         // the wrapped program's type, once it checked
};

// Parses, wraps, checks and applies the release check exactly as
// runPipeline does, without a secret (a verdict does not depend on it).
// `map` and `observer`, when given, hear the parse and the check.
Verdict judgeSource(std::string_view source, SourceMap* map = nullptr, CheckObserver* observer = nullptr);

}  // namespace varnel
