/*
 * Entry points that run the grammar engine for a term or a type and convert its untyped procedure
 * outcome into a typed ParseOutcome, plus the whole-program driver. parseProgramWith binds "flag"
 * before anything else and reads one term from the first non-blank character. It turns leftover
 * text, a failed outcome or a raised ParseError into the report string.
 */
#include "front/parser.h"

#include <utility>

#include "base/errors.h"
#include "front/engine.h"
#include "front/grammar.h"
#include "front/matchers.h"
#include "lang/messages.h"

namespace varnel {
namespace {

// Picks the field named by `value` out of the engine's outcome and moves it out, so `r` no longer
// holds that value. HardFail leaves the switch and becomes a hard failure below.
template <class T>
ParseOutcome<T> outcomeOf(ProcOutcome& r, T ProcOutcome::*value) {
  switch (r.kind) {
    case ParseOutcomeKind::Success:
      return ParseOutcome<T>::success(std::move(r.*value), r.rest);
    case ParseOutcomeKind::SoftFail:
      return ParseOutcome<T>::softFail(r.expect);
    case ParseOutcomeKind::HardFail:
      break;
  }
  return ParseOutcome<T>::hardFail(r.expect);
}

}  // namespace

ParseOutcome<TermPtr> readTerm(CharStream s, const Scope& scope, VarCounter& counter,
                               const ParserTuning& tuning) {
  ProcOutcome r = runGrammar(Proc::ReadTerm, s, scope, counter, tuning);
  return outcomeOf(r, &ProcOutcome::term);
}

ParseOutcome<TyconPtr> readType(CharStream s) {
  VarCounter unused;  // types bind no names
  ProcOutcome r = runGrammar(Proc::ReadType, s, Scope(), unused, ParserTuning());
  return outcomeOf(r, &ProcOutcome::type);
}

std::string unboundNameMessage(std::string_view name, SourcePos next) {
  std::string out = msg::kUnboundName1;
  out += name;
  out += msg::kUnboundName2;
  out += msg::kAt;
  out += std::to_string(next.line);
  out += ':';
  out += std::to_string(next.column);
  return out;
}

ParsedProgram parseProgramWith(std::string_view text, const ParserTuning& tuning) {
  ParsedProgram out;
  VarCounter counter;
  // Drawn first from a fresh counter, so the flag's number is 0 and no binder in the program
  // shares it.
  out.flagVar = counter.draw();
  const Scope initial = Scope().insert("flag", out.flagVar);
  const SourceText source(text);
  try {
    ParseOutcome<TermPtr> whole = readTerm(skipSpace(CharStream(source, 0)), initial, counter, tuning);
    if (std::optional<std::string> report = parseReport(whole)) {
      out.report = std::move(*report);
      return out;
    }
    out.ok = true;
    out.term = std::move(whole.value);
  } catch (const ParseError& e) {
    out.report = e.message;
  }
  return out;
}

std::optional<std::string> parseReport(const ParseOutcome<TermPtr>& whole) {
  switch (whole.kind) {
    case ParseOutcomeKind::Success: {
      if (whole.rest.empty()) return std::nullopt;
      // The first unread character is not blank (trailing whitespace was
      // skipped); the message points one character further.
      CharStream second = whole.rest.drop(1);
      if (second.empty()) return std::string(msg::kParseErrorPlain);
      return std::string(msg::kParseErrorExpected) + failString(msg::kExpectEof, second.pos(), second);
    }
    case ParseOutcomeKind::SoftFail:
    case ParseOutcomeKind::HardFail:
      break;
  }
  if (!whole.expect) return std::string(msg::kParseErrorPlain);
  return std::string(msg::kParseErrorExpected) + whole.expect->text();
}

}  // namespace varnel
