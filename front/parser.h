// The parser's entry points: the term and type-expression parsers and the
// parse report.
//
// Both parsers are ordered-choice recursive descent over the CharStream
// (the grammar: front/grammar.h), but the recursion is not on the native
// stack: every grammar procedure is a frame of the explicit stack of the
// engine (front/engine.h), so program-controlled nesting never deepens the
// native stack.
//
// Read literally, the grammar is exponential: an operand or argument that
// fails inside a "let" body, "fn" body or "else" branch is met again, and
// parsed again, by the enclosing level once that form ends. The engine keeps
// every failed attempt of an application or an atom, with the names it
// looked up, and replays it when the same attempt recurs in a scope where
// those names are bound exactly as before (front/replay_cache.h); otherwise
// it runs again. The outcome is that of the literal reading (ParserTuning
// can switch replaying off to compare), and the work is a few dozen steps
// per byte on every input shape known.
//
// Outcomes follow the grammar's two failure strengths
// (front/parse_outcome.h). What leaves readTerm is Success or SoftFail; an
// unbound name instead raises ParseError at once. What leaves readType is
// Success or SoftFail.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "front/front.h"
#include "front/parse_outcome.h"
#include "front/parser_tuning.h"
#include "front/scope.h"
#include "front/stream.h"
#include "lang/term.h"
#include "lang/tycon.h"

namespace varnel {

// One term, followed by any number of ":> T" coercions, in `scope`. Every
// binder draws its number from `counter`. Raises ParseError for an unbound
// name that is followed by more text.
ParseOutcome<TermPtr> readTerm(CharStream s, const Scope& scope, VarCounter& counter,
                               const ParserTuning& tuning = {});

// One type expression: arrows of modified types grouping to the right.
ParseOutcome<TyconPtr> readType(CharStream s);

// "Variable \"" + name + "\" not in scope at " + line ":" column of `next`,
// the character after the name.
std::string unboundNameMessage(std::string_view name, SourcePos next);

// The report message for the outcome of the whole parse, or nothing when the
// parse read a term and the whole text. Applies the end-of-text check: text
// left after the term is reported as expecting "eof" one character after the
// first unread one, or as the plain "Parse error" when only one is left.
std::optional<std::string> parseReport(const ParseOutcome<TermPtr>& whole);

// parseProgram (front/front.h) with explicit tuning.
ParsedProgram parseProgramWith(std::string_view text, const ParserTuning& tuning);

}  // namespace varnel
