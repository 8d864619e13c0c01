// The catalogue of varnel-explain's own texts: every sentence it adds to the
// interpreter's reports is written here, as a constant or as a function of
// the names and types it mentions, so wording is changed in one place.
// Names, tokens and types are quoted with backticks, as in the guide.
#pragma once

#include <string>
#include <string_view>

namespace varnel::explain::wording {

// Wraps the text in backticks as it stands, with no escaping. The catalogue quotes every name,
// token and type through this one function.
inline std::string code(std::string_view s) { return "`" + std::string(s) + "`"; }

// --- parse errors ------------------------------------------------------------

inline constexpr const char* kEmptyProgram = "the program is empty: there is no expression to run";
// An empty `wanted` ends the sentence at "too early". Otherwise the phrase follows unquoted, so
// callers pass finished phrases: unexpectedEnd(kAName) gives "the program ends too early: expected
// a name".
inline std::string unexpectedEnd(std::string_view wanted) {
  return wanted.empty() ? "the program ends too early" : "the program ends too early: expected " + std::string(wanted);
}
// Only the token goes through code(), because `wanted` is already a phrase:
// unexpectedToken("then", kAnExpression) gives "unexpected `then`: expected an expression".
inline std::string unexpectedToken(std::string_view token, std::string_view wanted) {
  std::string m = "unexpected " + code(token);
  if (!wanted.empty()) m += ": expected " + std::string(wanted);
  return m;
}
// Expectation phrases meant as the `wanted` arguments above. kOr carries its own spaces, so it
// goes between two of them with nothing added.
inline constexpr const char* kAnExpression = "an expression";
// The type forms are already in backticks inside this constant, so it must not be passed through
// code() again.
inline constexpr const char* kAType = "a type (`int`, `bool`, `unit`, `ref T`, `private T`, `T -> T`)";
inline constexpr const char* kAName = "a name";
inline constexpr const char* kOr = " or ";
// The plain case, for a name with no binding at all. boundElsewhere and boundWithoutIn below cover
// a name that is bound somewhere in the text but not visible at this use.
inline std::string unboundName(std::string_view name) { return code(name) + " is not bound here"; }
inline std::string boundElsewhere(std::string_view name) {
  return code(name) + " is bound here, but a name is visible only in the body after its `in` or `=>`";
}
inline std::string boundWithoutIn(std::string_view name) {
  return code(name) + " is bound here, but its `let` has no `in` before this use";
}
// Only the suggested name is quoted, and the sentence carries its own question mark, so callers
// add no punctuation.
inline std::string didYouMean(std::string_view name) { return "did you mean " + code(name) + "?"; }
inline constexpr const char* kHowToBind =
    "names are bound by `let NAME = VALUE in BODY` and `fn (NAME : TYPE) => BODY`; `flag` is the one name bound "
    "from the start";
// Both tokens are quoted: unclosed("(", ")") gives "this `(` has no `)`".
inline std::string unclosed(std::string_view opener, std::string_view missing) {
  return "this " + code(opener) + " has no " + code(missing);
}

// The usual mistakes of people who know other languages.
inline constexpr const char* kHelpDoubleEquals = "equality is a single `=`: write `x = 5`, not `x == 5`";
// Like every kHelp constant, this is a finished sentence with its code already in backticks, used
// as it stands.
inline constexpr const char* kHelpNotEquals = "there is no `!=`: write `if a = b then false else true`";
inline constexpr const char* kHelpAnd = "there is no `&&`: write `if a then b else false`";
inline constexpr const char* kHelpOr = "there is no `||`: write `if a then true else b`";
inline constexpr const char* kHelpComment = "varnel has no comments: keep notes outside the program text";
inline constexpr const char* kHelpDecimal = "integers only: there are no decimal numbers (write `15`, not `1.5`)";
inline constexpr const char* kHelpLetRec =
    "there is no `let rec`: a `let` name is not visible in its own definition; repeat work with a Church numeral "
    "or a function kept in a reference (see \"Loops and recursion\" in the guide)";
inline constexpr const char* kHelpMissingIn = "every `let` needs `in` and a body: `let x = 1 in x + 1`";
inline constexpr const char* kHelpMissingThen = "an `if` is written `if c then a else b`";
inline constexpr const char* kHelpMissingElse = "every `if` needs both branches: `if c then 1 else 0`";
inline constexpr const char* kHelpMissingParen = "close every `(` with a `)`";
inline constexpr const char* kHelpFnSyntax =
    "a function is written `fn (x : int) => x + 1`: the parameter needs "
    "parentheses and a type";
inline constexpr const char* kHelpReservedName =
    "reserved words (`let`, `in`, `if`, `then`, `else`, `fn`, `ref`, "
    "`true`, `false`, `int`, `bool`, `unit`, `public`, `private`) "
    "cannot be names";
inline constexpr const char* kHelpNameStartsWithLetter =
    "a name starts with a letter, then letters, digits or `_` (`x1`, not `1x`)";
inline constexpr const char* kHelpEmptyParameter =
    "`()` is the unit value, not an empty parameter list: a function takes one named, typed parameter, as in "
    "`fn (u : unit) => 1`";
inline constexpr const char* kHelpString =
    "varnel has no strings or characters: its values are integers, "
    "booleans, `()`, functions and references";
inline constexpr const char* kHelpAsciiOnly =
    "programs are ASCII: names are ASCII letters, digits and `_`, and there are no other symbols";
inline constexpr const char* kHelpNot = "there is no `not`: write `if b then false else true`";
inline constexpr const char* kHelpPrint = "there is no printing: the value of the whole program is what is printed";
inline constexpr const char* kHelpLoop =
    "there are no loops: repeat work with a Church numeral (see \"Loops and "
    "recursion\" in the guide)";
inline constexpr const char* kHelpFunKeyword = "functions are written `fn (x : int) => x + 1`";
inline constexpr const char* kHelpAndOrWords =
    "there is no `and` or `or`: write `if a then b else false` or "
    "`if a then true else b`";
inline constexpr const char* kHelpMod = "the remainder is written `%`: `7 % 2`";
inline constexpr const char* kHelpNoLists =
    "there are no lists or arrays: keep values in `let` names or references";
inline constexpr const char* kHelpNegative = "there is no unary minus: write `0 - 5`";
inline constexpr const char* kHelpOneParameter =
    "a function takes one parameter: for two, nest them: `fn (x : int) => fn (y : int) => x + y`";
inline constexpr const char* kHelpCallArguments =
    "arguments follow the function with blanks, without parentheses or commas: `f 1 2`";
inline constexpr const char* kHelpNoTuples =
    "there are no tuples: pass two values as two arguments, as in `f 1 2`";
inline constexpr const char* kHelpLetNoType =
    "a `let` takes no type: write `let x = 5 in x` (its type is the value's)";
inline constexpr const char* kHelpTypeInParentheses =
    "a type is given to a value with `:>`: `(5 :> int)`, or `(5 :> private int)` to make it private";
// This constant states the error; kHelpTrailingSemicolon below is the advice shown with it.
inline constexpr const char* kNothingAfterSemicolon = "the program ends with a `;`, and nothing follows it";
inline constexpr const char* kHelpTrailingSemicolon =
    "`;` goes between two expressions, not after the last one: remove this `;`";
// Here `next` is quoted on its own, while blankAfterParen puts it raw inside one span with the
// `)`. For next "x" the two read "followed directly by `x`" and "put a blank after the `)`: `)
// x`".
inline std::string parenRunIntoNext(std::string_view next) {
  return "a `)` cannot be followed directly by " + code(next) + ": a blank must separate them";
}
inline std::string blankAfterParen(std::string_view next) {
  return "put a blank after the `)`: `) " + std::string(next) + "`";
}

// --- type errors -------------------------------------------------------------

inline std::string invalidType(std::string_view t) { return code(t) + " is not a valid type"; }
inline constexpr const char* kHelpPrivateRef =
    "a reference cannot be private (which cell it is would reveal the secret path that made it); keep the secret "
    "inside a public reference instead: `ref(private int)`";
inline constexpr const char* kHelpPrivateFunction =
    "a private function must have a private result: `private (int -> private int)`";
// `t` is the type text of the applied expression and is quoted as given.
inline std::string applyNonFunction(std::string_view t) {
  return "this is applied to an argument, but its type " + code(t) + " is not a function type";
}
inline constexpr const char* kArgumentHere = "the argument";
inline constexpr const char* kHelpApplySequence = "to run two expressions one after the other, separate them with `;`";
// The count is printed with std::to_string and the noun is always plural: tooManyArguments("f", 3)
// gives "`f` is given 3 arguments, more than it takes: ...".
inline std::string tooManyArguments(std::string_view function, std::size_t given) {
  return code(function) + " is given " + std::to_string(given) +
         " arguments, more than it takes: drop the extra ones, or give them to what it returns";
}
inline std::string declaredAs(std::string_view name, std::string_view t) {
  return code(name) + " is declared " + code(t) + " here";
}
inline constexpr const char* kHelpFunctionParameter =
    "a parameter that is called needs a function type: `fn (f : int -> int) => f 1`";
inline constexpr const char* kHelpRefNeverCoerces =
    "a reference's type never changes and `:>` cannot change it: make the cell private where it is created, "
    "as in `ref (0 :> private int)`";
// `branch` and `t` go raw into a single backtick span, so raiseBranch("1", "private int") gives
// "... as in `(1 :> private int)`".
inline std::string raiseBranch(std::string_view branch, std::string_view t) {
  return "both branches need the same type, labels included: raise the public one, as in `(" + std::string(branch) +
         " :> " + std::string(t) + ")`";
}
// `target` and `value` go raw into one span: assignNotCompare("x", "5") gives "... write `x :=
// 5`".
inline std::string assignNotCompare(std::string_view target, std::string_view value) {
  return "`=` compares; to store a value in the reference write `" + std::string(target) + " := " +
         std::string(value) + "`";
}
// The name appears twice, quoted alone and then after `!`: readWithBang("r") gives "`r` is a
// reference: read its value with `!r`".
inline std::string readWithBang(std::string_view target) {
  return code(target) + " is a reference: read its value with `!" + std::string(target) + "`";
}
// The parameters come expected first, got second, but the sentence names the argument's type
// first.
inline std::string badArgument(std::string_view expects, std::string_view got) {
  return "the argument has type " + code(got) + ", but the function expects " + code(expects);
}
inline std::string functionType(std::string_view t) { return "the function has type " + code(t); }
// The types are not quoted, and the second line is padded with five spaces so that "got:" ends in
// the same column as "expected:".
inline std::string sideBySide(std::string_view expects, std::string_view got) {
  return "expected: " + std::string(expects) + "\n     got: " + std::string(got);
}
inline constexpr const char* kHelpRaiseLabel =
    "types must match exactly, labels included; a public value is made private with `:>`, as in `(e :> private "
    "int)`";
inline constexpr const char* kHelpNoLowering =
    "a private value can never be used where a public one is expected: nothing makes a secret public";
inline std::string condNotBool(std::string_view t) { return "the condition has type " + code(t) + ", not `bool`"; }
inline constexpr const char* kHelpCondCompare = "compare it to make a `bool`: `if n = 0 then ... else ...`";
// The `then` type comes first and the `else` type second, in the order of the branches in the
// text.
inline std::string branchesDiffer(std::string_view thenType, std::string_view elseType) {
  return "the branches have different types: " + code(thenType) + " and " + code(elseType);
}
inline std::string thenBranchType(std::string_view t) { return "the `then` branch has type " + code(t); }
inline constexpr const char* kHelpBranchLabels =
    "both branches need the same type, labels included; raise the public one with `:>`, as in `(1 :> private "
    "int)`";
inline std::string derefNonRef(std::string_view t) { return "`!` reads a reference, but this has type " + code(t); }
inline constexpr const char* kHelpDerefIsNotNot =
    "`!` is dereference, not negation: for a `bool` write "
    "`if b then false else true`";
inline std::string assignNonRef(std::string_view t) { return "`:=` writes a reference, but this has type " + code(t); }
inline constexpr const char* kHelpAssignNeedsRef =
    "only references can change: `let x = ref 0 in x := 5; !x` (and `x = 5` compares)";
// The value's type comes first, then the type the reference holds, as in badArgument's sentence.
inline std::string assignIncompatible(std::string_view value, std::string_view cell) {
  return "the value has type " + code(value) + ", but the reference holds " + code(cell);
}
inline std::string referenceType(std::string_view t) { return "the reference has type " + code(t); }
inline constexpr const char* kHelpPrivateCell =
    "a secret can be stored only in a reference made for private data: `ref (0 :> private int)`";
// Quotes `from` then `to`. kHelpCoerceOnlyRaises and kHelpCoerceEffect below are the two kinds of
// advice that can follow.
inline std::string cannotCoerce(std::string_view from, std::string_view to) {
  return "a value of type " + code(from) + " cannot be coerced to " + code(to);
}
inline constexpr const char* kHelpCoerceOnlyRaises =
    "`:>` only raises labels (public to private) and widens function types; it never makes private data public";
inline constexpr const char* kHelpCoerceEffect =
    "a private function must not write public references, and this one may";
// The wording used when no target can be named; secretBranchWrites below names the written
// reference.
inline constexpr const char* kSecretBranchWritesSomething =
    "a branch of an `if` on a secret condition writes a public reference";
inline std::string secretBranchWrites(std::string_view target) {
  return "a branch of an `if` on a secret condition writes the public reference " + code(target);
}
inline std::string secretBranchCalls(std::string_view function) {
  return "a branch of an `if` on a secret condition calls " + code(function) + ", which may write a public reference";
}
// kSecretIf and the sentences up to calledFunction start with "in this", "its" and "it", so they
// read as notes that follow one of the secret-branch sentences above.
inline constexpr const char* kSecretIf = "in this `if`: both of its branches run, whatever the condition";
inline std::string secretCondition(std::string_view t) { return "its condition has type " + code(t); }
inline std::string writesHere(std::string_view target) {
  return "it writes the public reference " + code(target) + " here";
}
inline std::string calledFunction(std::string_view name, std::string_view t) {
  return code(name) + " has type " + code(t) + " and may write public references when called";
}
inline constexpr const char* kHelpSecretWrites =
    "under a secret condition write only references that hold private data, such as `ref (0 :> private int)`";
// kHelpChooseRef and kHelpChooseWritingFunction below give the advice for a chosen reference and
// for a chosen function.
inline std::string secretBranchChooses(std::string_view t) {
  return "an `if` on a secret condition cannot choose a value of type " + code(t);
}
inline constexpr const char* kHelpChooseRef =
    "which reference is chosen would reveal the condition; choose the value to store instead, in a reference "
    "that holds private data";
inline constexpr const char* kHelpChooseWritingFunction =
    "a function chosen by a secret condition must write no public reference";
// The operator is quoted like a type: arithOperand("+", "bool") gives "`+` works on integers, but
// this has type `bool`".
inline std::string arithOperand(std::string_view op, std::string_view t) {
  return code(op) + " works on integers, but this has type " + code(t);
}
inline std::string orderOperand(std::string_view op, std::string_view t) {
  return code(op) + " orders integers only, but this has type " + code(t);
}
// kHelpEqualityRefs and kFunctionsIncomparable below cover the two cases where equal-looking types
// still cannot be compared.
inline std::string equalityMismatch(std::string_view left, std::string_view right) {
  return "`=` compares two values of the same type, but these are " + code(left) + " and " + code(right);
}
inline constexpr const char* kHelpEqualityRefs =
    "two references can be compared only when their types are identical, labels included";
inline constexpr const char* kFunctionsIncomparable = "functions cannot be compared with `=`";
// The refusal to print a private result. The origin and "through" sentences below trace where the
// secret came from.
inline std::string cannotReveal(std::string_view t) {
  return "the result has type " + code(t) + ": it depends on the secret, so it is not printed";
}
// One origin sentence for each way a value becomes private: the `flag` name, a private parameter,
// a coercion, a secret `if`, and a call.
inline constexpr const char* kOriginFlag = "the secret `flag` enters here";
inline std::string originParameter(std::string_view name, std::string_view t) {
  return "the parameter " + code(name) + " is declared " + code(t);
}
inline std::string originCoerce(std::string_view t) { return "this makes the value " + code(t); }
inline constexpr const char* kOriginSecretIf = "this `if` has a secret condition, so the value it chooses is private";
// The remark after a name's type in the table of names: whether a `fn`
// binds it and what calling it may write; empty when there is nothing to say.
inline std::string nameRemark(bool parameter, std::string_view effect) {
  // Starts with "parameter" or with nothing. So nameRemark(true, "") gives "(parameter)" and
  // nameRemark(false, "") stays empty.
  std::string r = parameter ? "parameter" : "";
  // The "; " separator is added only when something precedes the effect: nameRemark(true,
  // kWritesNothing) gives "(parameter; writes no public reference)", while nameRemark(false,
  // kWritesNothing) gives "(writes no public reference)".
  if (!effect.empty()) r += (r.empty() ? "" : "; ") + std::string(effect);
  // Parentheses are added only around a non-empty remark, so an empty result can be left out of
  // the table.
  return r.empty() ? r : "(" + r + ")";
}
inline std::string originCall(std::string_view t) { return "this call returns " + code(t); }
// throughLet and throughCall are one link each in the chain from an origin sentence to the use.
inline std::string throughLet(std::string_view name) { return "through " + code(name) + ", bound here"; }
inline std::string throughCall(std::string_view name) { return "through the call of " + code(name); }
inline constexpr const char* kHelpReveal =
    "only results of public type are printed; a value computed from `flag`, or chosen by an `if` on it, stays "
    "private";
// Paired with kHelpPrivateRef, which explains why a reference cannot carry a private label.
inline std::string secretRefParameter(std::string_view t) {
  return "a reference cannot be private, but this parameter is declared " + code(t);
}
inline constexpr const char* kUsedHere = "used here";
inline constexpr const char* kInternal = "the checker stopped on an internal failure";

// --- accepted programs --------------------------------------------------------

inline std::string selfCallThroughRef(std::string_view cell) {
  // The reason it never returns rests on the rule from kSecretIf: both sides of every `if` run.
  // The side that calls again therefore runs on every call. kNeverStops says what a run of such a
  // program ends with.
  return "this function calls itself through " + code(cell) + ", so it never returns: both sides of every `if` run, "
         "and the side that calls again runs too";
}
inline std::string storedIn(std::string_view cell) { return "the function is stored in " + code(cell) + " here"; }
inline constexpr const char* kNeverStops =
    "varnel accepts the program, but a run ends out of memory or with \"Evaluation timed out\"";

inline std::string acceptedType(std::string_view t) { return "accepted: the program has type " + code(t); }
inline constexpr const char* kWritesNothing = "writes no public reference";
// One argument gives the short wording; any other count is spelled out, so writesAfter(2) gives
// "may write public references once given 2 arguments" and writesAfter(0) gives "once given 0
// arguments".
inline std::string writesAfter(std::size_t arguments) {
  return arguments == 1 ? "may write public references when called"
                        : "may write public references once given " + std::to_string(arguments) + " arguments";
}
// The count is printed as digits with "bytes" always plural: truncated(2048) gives "only the first
// 2048 bytes were read, as the interpreter reads them".
inline std::string truncated(std::size_t used) {
  return "only the first " + std::to_string(used) + " bytes were read, as the interpreter reads them";
}

}  // namespace varnel::explain::wording
