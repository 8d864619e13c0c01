// The catalogue of every fixed text the interpreter prints.
//
// Reports are assembled from these pieces and nothing else, so a wording is
// changed in exactly one place. Texts are byte-exact: a trailing blank or a
// newline inside a constant is part of what the user sees. A refusal is
// rendered here from its structured form (lang/problem.h) by
// problemMessage, one case per kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lang/problem.h"

namespace varnel::msg {

// Report kinds (each is followed by "\n", the message and "\n").
inline constexpr const char* kParseErrorKind = "Parse Error:";
inline constexpr const char* kTypeErrorKind = "Type Error:";
inline constexpr const char* kTimeoutErrorKind = "Timeout Error:";
inline constexpr const char* kUnhandledPrefix = "unhandled exception: ";

// Time limits.
inline constexpr const char* kFrontTimedOut = "Input/Parsing/Typechecking Timed out";
inline constexpr const char* kEvalTimedOut = "Evaluation timed out";

// The fixed heap.
inline constexpr const char* kOutOfMemory = "Out of memory: the fixed heap of 16 MiB is exhausted\n";

// Parse reports.
inline constexpr const char* kParseErrorPlain = "Parse error";
inline constexpr const char* kParseErrorExpected = "Parse error: Expected ";
inline constexpr const char* kAt = " at ";
inline constexpr const char* kNear = "\n     Near: ";
inline constexpr const char* kAnyCharAtEof = "Any character at end of file";
inline constexpr const char* kSatisfyingChar = "Satisfying character";
inline constexpr const char* kExpectFailure = "failure";
inline constexpr const char* kExpectIdentifier = "identifier";
inline constexpr const char* kExpectExpression = "expression";
inline constexpr const char* kExpectInteger = "integer";
inline constexpr const char* kExpectTypeConstructor = "type constructor";
inline constexpr const char* kExpectEof = "eof";
// An unbound name: kUnboundName1 + name + kUnboundName2 + kAt + line:column.
inline constexpr const char* kUnboundName1 = "Variable \"";
inline constexpr const char* kUnboundName2 = "\" not in scope";

// Type errors.
inline constexpr const char* kInvalidType = "Invalid type: ";
inline constexpr const char* kApplyNonFunction1 = "Tried to apply a value of type ";
inline constexpr const char* kApplyNonFunction2 = ", which is not a function type";
inline constexpr const char* kBadArgument = "Function applied to argument of incorrect type:\n  expects: ";
inline constexpr const char* kBadArgumentGot = "\n  but got: ";
inline constexpr const char* kCondNotBool = "Condition of if expression must be bool, not ";
inline constexpr const char* kBranchesDiffer1 = "Branches of if statement are different types: (";
inline constexpr const char* kBranchesDiffer2 = " and ";
inline constexpr const char* kBranchesDiffer3 = ")";
inline constexpr const char* kDerefNonRef = "Can only dereference references, not ";
inline constexpr const char* kAssignNonRef = "Can only assign to references, not ";
inline constexpr const char* kAssignIncompatible1 =
    "Value assigned to reference of incompatible type:\n  assigned value of type ";
inline constexpr const char* kAssignIncompatible2 = "\n  to a reference of type ";
inline constexpr const char* kCannotCoerce1 = "Cannot Coerce:\n  ";
inline constexpr const char* kCannotCoerce2 = " is not coercible to type ";
inline constexpr const char* kCoerceEffectNote = "\n  (a private function must not write public references)";
inline constexpr const char* kSecretBranchWrites =
    "Branches of if statement on a secret condition must not write public references";
inline constexpr const char* kSecretBranchChooses = "If statement on a secret condition cannot choose a value of type ";
inline constexpr const char* kArithOperands = "Arithmetic operators can only operate on integers";
inline constexpr const char* kOrderOperands = "Can only order ints";
inline constexpr const char* kEqualityMismatch = "Can only compare two arguments of the same type";
inline constexpr const char* kFunctionsIncomparable = "Functions are incomparable";
inline constexpr const char* kCannotReveal = "Cannot reveal secret value!\n(Program has type ";
inline constexpr const char* kCannotRevealEnd = ")";

// Internal failures (reported as "unhandled exception: Fail: " + text).
inline constexpr const char* kSecretRefs = "Secret refs shouldn't appear anywhere";
inline constexpr const char* kImpossibleBang = "Impossible!";
inline constexpr const char* kImpossible = "Impossible";
inline constexpr const char* kNotAValue = "Not a value!";

// varnel on a terminal: said once, before the program is read, when
// standard input is a terminal (never to standard output).
inline constexpr const char* kTerminalHint =
    "varnel: reading the program from standard input (run varnel < prog.vl, or type it and press Ctrl-D); "
    "varnel-explain prog.vl explains a refusal\n";

// The number of characters a positioned parse message quotes from the text.
inline constexpr std::uint32_t kExcerptMaxChars = 20;

// The message of a refusal, as printed after its report kind ("Parse
// Error:\n", "Type Error:\n") or, for SecretRefs, after "unhandled
// exception: Fail: ". `text` is the program text the positions refer to
// (needed only for the excerpt of a positioned parse message).
std::string problemMessage(const Problem& p, std::string_view text);

// A positioned expectation: expected + " at " + line:column + "\n     Near: "
// + at most kExcerptMaxChars raw characters of `from`.
std::string positionedExpectation(std::string_view expected, std::int32_t line, std::int32_t column,
                                  std::string_view from);

}  // namespace varnel::msg
