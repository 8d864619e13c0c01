// The grammar of terms and types, as procedures of the parser's engine.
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
// Outcomes: what leaves `term` and `type` is Success or SoftFail. An unbound
// name instead raises ParseError at once, from however deep inside the
// parse, even from a right operand that an operator loop would otherwise
// have dropped; at the very end of the text it falls through to the atom's
// catch-all.
//
// Built types: int, bool and unit are the shared constants; every arrow
// written in the program (and every arrow relabelled by "private" or
// "public") gets an effect equal to its own label.
#pragma once

#include "front/engine.h"
#include "front/parser_tuning.h"
#include "front/scope.h"
#include "front/stream.h"

namespace varnel {

// Runs `root` (Proc::ReadTerm or Proc::ReadType) from `s`, term procedures
// in `scope`; every binder draws its number from `counter`. Returns the
// result register as the root left it.
ProcOutcome runGrammar(Proc root, CharStream s, const Scope& scope, VarCounter& counter,
                       const ParserTuning& tuning);

}  // namespace varnel
