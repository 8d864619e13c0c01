// varnel-explain's model: the interpreter's verdict on a program, with the
// facts that say where and why.
//
// The verdict is never recomputed here: explainSource takes it from
// judgeSource (pipeline/verdict.h), which parses, checks and applies the
// release check exactly as the interpreter does, so the decision and the
// report text are the interpreter's by construction. What this module adds
// is read off the parser's source map and what the checker reported while
// it walked: the span a refusal points at, notes on the other places that
// take part, a help line with the fix, and for every name its type, labels
// and latent effect. Nothing is evaluated and no secret is read.
//
// Positions here are the editor's: lines and columns both count from 1, on
// every line, and columns count bytes. (The interpreter's own reports count
// columns from 0 after the first line; the report text is kept unchanged.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/problem.h"

namespace varnel::explain {

struct Position {
  std::uint32_t offset = 0;  // byte index into the text
  std::uint32_t line = 1;
  std::uint32_t column = 1;
};

struct Span {
  Position begin;
  Position end;  // the byte after the last one covered (begin when empty)
};

struct Note {
  std::string message;
  std::optional<Span> span;
};

struct Diagnostic {
  std::string message;  // what is wrong, in plain words
  Span span;
  std::vector<Note> notes;
  std::vector<std::string> help;  // the fix, when one can be named
};

enum class Verdict { Accepted, ParseError, TypeError, InternalFailure };

// What a function value may write when it is applied: one entry per
// function type along its result chain (the function, then the function it
// returns, ...); true where that application may write a public reference.
struct NameFact {
  std::string name;
  bool parameter = false;  // bound by `fn` rather than `let`
  Span span;               // where the name is bound
  std::string type;        // as the interpreter renders types
  std::vector<bool> writesPublic;
};

struct Explanation {
  Verdict verdict = Verdict::Accepted;
  // The interpreter's report for a refused program, byte for byte.
  std::optional<std::string> report;
  // The type of the whole program, when it checked (also when the release
  // check refuses it).
  std::optional<std::string> type;
  std::optional<Diagnostic> diagnostic;  // for every refusal
  // What kind of refusal it is; none for an accepted program and for an
  // internal state no parsed program reaches.
  std::optional<ProblemKind> problem;
  std::vector<NameFact> names;           // every name the checker typed, in text order
  // Remarks that do not change the verdict (the program is accepted or
  // refused as the interpreter decides), in text order.
  std::vector<Diagnostic> warnings;
  // The text was longer than the interpreter reads: only its first
  // `usedBytes` bytes were judged, as the interpreter would.
  bool truncated = false;
  std::size_t usedBytes = 0;
};

// The name of a kind in the JSON form ("unbound-name", "bad-argument", ...).
const char* kindName(ProblemKind kind);

// Judges and explains `text` (of which, like the interpreter, only the first
// SOURCE_MAX_BYTES bytes count).
Explanation explainSource(std::string_view text);

// The human form: the interpreter's report first (for a refusal), then a
// compiler-style diagnostic "FILE:LINE:COLUMN: error: ..." with the source
// line, a caret under the span, notes and help; for an accepted program its
// type and the table of names. `colour` adds terminal colours.
std::string renderText(const Explanation& e, std::string_view file, std::string_view text, bool colour);

// The same facts as one JSON object (and a newline).
std::string renderJson(const Explanation& e, std::string_view file);

// Appends `bytes` as a JSON string: well-formed UTF-8 as it is, any other
// byte B of 0x80 or more as the lone surrogate U+DC00 + B, so that the
// bytes can be recovered exactly.
void jsonString(std::string& out, std::string_view bytes);

}  // namespace varnel::explain
