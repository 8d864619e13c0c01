// The grammar of terms and types: ordered-choice recursive descent over the
// CharStream, run as procedures of the parser's engine (front/engine.h), so
// that program-controlled nesting never deepens the native stack.
//
//   term     = level1 { ":>" type }
//   level1   = level2 { ";" level2 }
//   level2   = level3 { ( ":=" | "=" | "<=" | ">=" | ">" | "<" ) level3 }
//   level3   = level4 { ( "+" | "-" ) level4 }
//   level4   = apply { ( "*" | "/" | "%" ) apply }
//   apply    = { prefix } atom { { prefix } atom }
//   prefix   = "!" | "ref"
//   atom     = integer | "true" | "false" | "()"
//            | "let" ident "=" term "in" term
//            | "(" term ")"
//            | "if" term "then" term "else" term
//            | "fn" "(" ident ":" type ")" "=>" term
//            | ident
//   type     = modified { "->" modified }
//   modified = { "ref" | "private" | "public" } base
//   base     = "int" | "bool" | "unit" | "(" type ")"
//
// Tokens are the matchers of front/matchers.h. Choices are ordered; the
// first alternative whose first token matches is taken, and a failure after
// that token is hard (the choice stops there). Loops ("{ ... }") stop, with
// what they have read, when the next item cannot be read: an operator or an
// arrow whose right side fails is left unread, and so is an argument. The
// operators of one level group to the left, arrows to the right; ";" binds a
// fresh, unused number to its left side. The prefixes and modifiers read
// last apply first.
//
// Outcomes (front/parse_outcome.h): what leaves `term` and `type` is Success
// or SoftFail. An unbound name instead raises ParseError at once, from
// however deep inside the parse, even from a right operand that an operator
// loop would otherwise have dropped; at the very end of the text it falls
// through to the atom's catch-all.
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
// Built types: int, bool and unit are the shared constants; every arrow
// written in the program (and every arrow relabelled by "private" or
// "public") gets an effect equal to its own label.
#pragma once

#include "front/parse_outcome.h"
#include "front/parser_tuning.h"
#include "front/scope.h"
#include "front/stream.h"
#include "lang/term.h"
#include "lang/tycon.h"

namespace varnel {

struct SourceMap;

// `term` from `s`, in `scope`. Every binder draws its number from `counter`.
// Raises ParseError for an unbound name that is followed by more text. When
// `map` is given, every term built is entered in it with its span (the map
// keeps entries of terms a choice later dropped; only the returned tree's
// nodes are meaningful), and so is every binder and written type.
ParseOutcome<TermPtr> readTerm(CharStream s, const Scope& scope, VarCounter& counter, const ParserTuning& tuning = {},
                               SourceMap* map = nullptr);

// `type` from `s`.
ParseOutcome<TyconPtr> readType(CharStream s);

}  // namespace varnel
