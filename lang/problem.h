// Refusals as data: what a parse or type report says, before it is text.
//
// Every report the interpreter can give a program it refuses has a
// ProblemKind, and a Problem carries what its text is made from: the word
// it quotes (a name, an expected token), the position it points at, and
// the types it names. The catalogue (lang/messages.h) renders a Problem to
// the exact message the interpreter prints, so the text is decided there
// and tools that explain a refusal (varnel-explain) switch on the kind and
// never read the text back.
//
// The exceptions below carry a Problem while still being the plain error
// kinds of base/errors.h (their message is the rendered text), so code that
// only reports catches the base kinds and is unaffected. Internal failures
// that no parsed program reaches have no kind; the one that a program can
// reach (a private reference in a parameter's type, dereferenced or
// assigned before the type is validated) has one of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "lang/tycon.h"

namespace varnel {

enum class ProblemKind : unsigned char {
  // Parse reports.
  UnboundName,     // word: the name; at: the character after it
  ExpectedHere,    // word: what was expected; at: the failing character
  ExpectedPlain,   // word: the plain expectation text; no position
  ExpectedEof,     // at: one character after the first unread one
  StrayCharacter,  // one unread character, at `at`; the bare "Parse error"
  TextEnded,       // the text ended inside a form; the bare "Parse error"
  // Type reports.
  InvalidType,            // first: the offending part of a written type
  ApplyNonFunction,       // first: the applied value's type
  BadArgument,            // first: the parameter type; second: the argument's
  ConditionNotBool,       // first: the condition's type
  BranchesDiffer,         // first: the then-branch's type; second: the else's
  DerefNonRef,            // first: the target's type
  AssignNonRef,           // first: the target's type
  AssignIncompatible,     // first: the value's type; second: the reference's
  CannotCoerce,           // first: the operand's type; second: the target's
  SecretBranchWrites,     // no payload
  SecretBranchChooses,    // first: the then-branch's type
  ArithOperands,          // no payload
  OrderOperands,          // no payload
  EqualityMismatch,       // no payload
  FunctionsIncomparable,  // no payload
  CannotReveal,           // first: the whole program's type
  // The internal failure a program can reach.
  SecretRefs,
};

// The last kind, for code that visits every kind.
inline constexpr ProblemKind kLastProblemKind = ProblemKind::SecretRefs;

// A position as the parse reports print it (line from 1; column from 1 on
// the first line and from 0 on the others), with its byte offset.
struct TextPoint {
  std::uint32_t offset = 0;
  std::int32_t line = 0;
  std::int32_t column = 0;
};

struct Problem {
  ProblemKind kind = ProblemKind::TextEnded;
  std::string word;
  TextPoint at;
  TyconPtr first;
  TyconPtr second;
  // CannotCoerce: refused for the target's written effects alone.
  bool effectsOnly = false;
};

// A parse failure no other reading of the text repairs (an unbound name).
struct ParseRefusal : ParseError {
  Problem problem;
};

// A type report.
struct TypeRefusal : TypeError {
  Problem problem;
};

// The internal failure "Secret refs shouldn't appear anywhere".
struct SecretRefsFailure : Fail {};

// Raise the exceptions above, with the catalogue's text as their message.
[[noreturn]] void raiseParseRefusal(Problem problem);
[[noreturn]] void raiseTypeRefusal(Problem problem);
[[noreturn]] void raiseSecretRefs();

}  // namespace varnel
