#include "front/front.h"

#include "front/matchers.h"
#include "front/parser.h"

namespace varnel {

ParsedProgram parseProgram(std::string_view text) { return parseProgramWith(text, ParserTuning()); }

TyconPtr parseTypeText(std::string_view text) {
  const SourceText source(text);
  ParseOutcome<TyconPtr> o = readType(skipSpace(CharStream(source, 0)));
  if (!o.ok() || !o.rest.empty()) return nullptr;
  return o.value;
}

}  // namespace varnel
