// The front end's one entry header: program text in, a resolved Term or the
// one parse report out; type text in, a Tycon out. Code outside front/
// includes only this header (tests of the front end's parts excepted).
//
// The parser is scannerless: matchers read a persistent positioned character
// stream directly, and ordered choices distinguish a soft failure (nothing
// consumed, try the next alternative) from a hard one (the construct started
// and is broken). Identifiers are resolved to VarIds while parsing; an
// unbound name aborts the whole parse. Program-controlled nesting never
// deepens the native stack beyond what a 2048-byte text allows.
//
// A parse goes one way through the files: front.cpp reads the whole text
// with the grammar (grammar.h, whose procedures run on the engine of
// engine.h, with the replay cache of replay_cache.h and the token matchers
// of matchers.h), then hands the outcome to report.h, the one place that
// turns a failure into its text. Positions are line and column as
// stream.h defines them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "front/parser_tuning.h"
#include "lang/problem.h"
#include "lang/term.h"
#include "lang/tycon.h"

namespace varnel {

struct ParsedProgram {
  bool ok = false;
  // When ok: the program, with every name resolved. Every Var in it refers
  // to flagVar or to a binder of the term; all numbers are 0 or more, and no
  // two binders share one.
  TermPtr term;
  VarId flagVar = 0;   // the number the initial scope gives to "flag"
  std::string report;  // when !ok: the message printed after "Parse Error:\n"
  std::optional<Problem> problem;  // when !ok: the same refusal, as data
};

// Where the parts of a parsed program stand in its text, for tools that
// explain a verdict; a program run parses without one. Spans are byte
// offsets into the text, the end excluded, and stop before the blanks that
// follow a construct's last token. Parentheses around a term are not part
// of its span.
struct SourceSpan {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

enum class BinderKind : unsigned char { Let, Parameter };

struct SourceBinder {
  std::string name;
  SourceSpan span;  // the name where it is bound
  BinderKind kind = BinderKind::Let;
};

struct SourceMap {
  // Every term the text spells out, by node. A sequence `a; b` is the Let
  // its parser builds, spanning both sides.
  std::unordered_map<const Term*, SourceSpan> terms;
  // The written type of each Lambda's parameter and each Coerce's target.
  std::unordered_map<const Term*, SourceSpan> types;
  // Every name a `let` or `fn` binds ("flag" is bound by no text).
  std::unordered_map<VarId, SourceBinder> binders;
  // The furthest character any alternative of the grammar failed at (the
  // text's size for its end) and what was expected there; for a refused
  // text, where the text stops making sense.
  bool failed = false;
  std::uint32_t furthest = 0;
  std::vector<std::string> expected;
  // The last name the parse looked up and found unbound (whether that ended
  // the parse or, at the very end of the text, fell through to the
  // expression catch-all), with the names in scope there ("flag" included).
  struct Unbound {
    std::string name;
    SourceSpan span;
    std::vector<std::string> inScope;
  };
  std::optional<Unbound> unbound;
};

// Skips leading whitespace, parses one term in the scope that binds only
// "flag", and applies the end-of-text check. `tuning` is for checking the
// parser against the literal reading of its grammar and for measuring it;
// a program run uses the defaults. Raises StepLimitExceeded only when the
// tuning sets a step limit.
ParsedProgram parseProgram(std::string_view text, const ParserTuning& tuning = {});
// The same parse, filling in `map` (which should start empty).
ParsedProgram parseProgram(std::string_view text, SourceMap& map);

// The characters between tokens: tab, newline, vertical tab, form feed,
// carriage return and space.
bool isBlank(int c);
// Letters, digits and "_": the characters after the first of a name, and
// the characters that may not follow a keyword.
bool isBoundaryChar(int c);
// The words that cannot be names: the keywords and the type words.
bool isReservedWord(std::string_view word);

// The type that `text` writes, built exactly as the type of a "fn"
// parameter or of a coercion in a program; null unless the whole text
// (blanks around the type allowed) is one type expression.
TyconPtr parseTypeText(std::string_view text);

}  // namespace varnel
