#include "front/front.h"

#include <optional>
#include <utility>

#include "base/errors.h"
#include "front/grammar.h"
#include "front/matchers.h"
#include "front/report.h"
#include "front/scope.h"
#include "front/stream.h"

namespace varnel {

ParsedProgram parseProgram(std::string_view text, const ParserTuning& tuning) {
  ParsedProgram out;
  VarCounter counter;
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

TyconPtr parseTypeText(std::string_view text) {
  const SourceText source(text);
  ParseOutcome<TyconPtr> o = readType(skipSpace(CharStream(source, 0)));
  if (!o.ok() || !o.rest.empty()) return nullptr;
  return o.value;
}

}  // namespace varnel
