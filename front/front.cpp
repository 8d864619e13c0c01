/*
 * Turns program text into a term, or into a report and a problem, and turns type text into a type.
 * Both parseProgram overloads go through parse(), which binds `flag` in the starting scope, runs
 * readTerm from the first non-blank character, and turns a failed outcome or a thrown ParseRefusal
 * into a report. Only the overload given a SourceMap keeps the expectation log, and the log is
 * copied into the map after the parse, however it ended.
 */
#include "front/front.h"

#include <optional>
#include <utility>

#include "base/errors.h"
#include "front/grammar.h"
#include "front/matchers.h"
#include "front/report.h"
#include "front/scope.h"
#include "front/stream.h"
#include "lang/messages.h"

namespace varnel {

namespace {

// The log, when kept, goes into the map.
void keepLog(const ExpectationLog& log, SourceMap& map) {
  map.failed = log.any;
  map.furthest = log.furthest;
  map.expected.assign(log.expected.begin(), log.expected.end());
}

ParsedProgram parse(std::string_view text, const ParserTuning& tuning, SourceMap* map) {
  ParsedProgram out;
  VarCounter counter;
  // `flag` takes the counter's first variable, drawn before readTerm draws any for the program's
  // own bindings.
  out.flagVar = counter.draw();
  const Scope initial = Scope().insert("flag", out.flagVar);
  SourceText source(text);
  ExpectationLog log;
  if (map != nullptr) source.setLog(&log);
  try {
    ParseOutcome<TermPtr> whole = readTerm(skipSpace(CharStream(source, 0)), initial, counter, tuning, map);
    if (std::optional<Problem> problem = parseReport(whole)) {
      out.report = msg::problemMessage(*problem, text);
      out.problem = std::move(*problem);
    } else {
      out.ok = true;
      out.term = std::move(whole.value);
    }
  } catch (const ParseRefusal& e) {
    out.report = e.message;
    out.problem = e.problem;
  }
  // The log is copied on both paths, so a map is filled even when the parse was refused by an
  // exception.
  if (map != nullptr) keepLog(log, *map);
  return out;
}

}  // namespace

ParsedProgram parseProgram(std::string_view text, const ParserTuning& tuning) { return parse(text, tuning, nullptr); }

ParsedProgram parseProgram(std::string_view text, SourceMap& map) { return parse(text, ParserTuning(), &map); }

TyconPtr parseTypeText(std::string_view text) {
  const SourceText source(text);
  ParseOutcome<TyconPtr> o = readType(skipSpace(CharStream(source, 0)));
  // A failed read and a read that leaves any text after the type both give null.
  if (!o.ok() || !o.rest.empty()) return nullptr;
  return o.value;
}

}  // namespace varnel
