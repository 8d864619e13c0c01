// The front end's entry points: program text in, resolved Term or the one
// parse report message out; and type text in, Tycon out.
//
// The parser is scannerless: matchers read a persistent positioned character
// stream directly, and ordered choices distinguish a soft failure (nothing
// consumed, try the next alternative) from a hard one (the construct started
// and is broken). Identifiers are resolved to VarIds while parsing; an
// unbound name aborts the whole parse. Program-controlled nesting never
// deepens the native stack beyond what a 2048-byte text allows. The parser
// itself: front/parser.h.
#pragma once

#include <string>
#include <string_view>

#include "lang/term.h"
#include "lang/tycon.h"

namespace varnel {

struct ParsedProgram {
  bool ok = false;
  TermPtr term;        // when ok: the program, with every name resolved
  VarId flagVar = 0;   // the number the initial scope gives to "flag"
  std::string report;  // when !ok: the message printed after "Parse Error:\n"
};

// Skips leading whitespace, parses one term, applies the end-of-text check.
ParsedProgram parseProgram(std::string_view text);

// The type that `text` writes, built exactly as the type of a "fn"
// parameter or of a coercion in a program; null unless the whole text
// (blanks around the type allowed) is one type expression.
TyconPtr parseTypeText(std::string_view text);

}  // namespace varnel
