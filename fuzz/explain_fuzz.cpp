// libFuzzer harness for varnel-explain's model: explainSource and both
// renderings on any text, including texts longer than a run reads.
//
// Beyond "no crash, no sanitizer report, no time-out", it checks for every
// input:
// - the verdict is the interpreter's: the same decision and report text as
//   judgeSource without a source map or observer (so keeping them changes
//   nothing);
// - every refusal has a diagnostic, and an acceptance has none;
// - every parse or type refusal has a kind, and the catalogue renders that
//   structured problem to exactly the report's message;
// - every span (the diagnostic's, its notes', the names') lies inside the
//   text that was judged, ends no earlier than it begins, and its lines and
//   columns agree with its byte offsets.
// Any violation aborts, which libFuzzer reports as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "explain/explain.h"
#include "lang/messages.h"
#include "pipeline/limits.h"
#include "pipeline/verdict.h"

namespace {

using namespace varnel;

[[noreturn]] void violation(const char* what, std::string_view text) {
  std::fprintf(stderr, "explain_fuzz: %s\n%.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

// The editor position of byte `offset`: lines and columns from 1.
explain::Position positionOf(std::string_view text, std::uint32_t offset) {
  explain::Position p{offset, 1, 1};
  for (std::uint32_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 1;
    } else {
      ++p.column;
    }
  }
  return p;
}

void checkSpan(std::string_view text, const explain::Span& s) {
  if (s.begin.offset > s.end.offset || s.end.offset > text.size()) violation("span outside the text", text);
  for (const explain::Position& p : {s.begin, s.end}) {
    const explain::Position expected = positionOf(text, p.offset);
    if (p.line != expected.line || p.column != expected.column) violation("line and column off", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool initialised = (pipelineInit(), true);
  (void)initialised;
  const std::string whole(reinterpret_cast<const char*>(data), size);
  const std::string_view judged = std::string_view(whole).substr(0, SOURCE_MAX_BYTES);

  const explain::Explanation e = explain::explainSource(whole);
  const Verdict plain = judgeSource(judged);
  if ((e.verdict == explain::Verdict::Accepted) != !plain.refusal) violation("the decision differs", judged);
  if (plain.refusal && (!e.report || *e.report != plain.refusal->text)) violation("the report differs", judged);
  if (e.truncated != (size > SOURCE_MAX_BYTES) || e.usedBytes != judged.size()) violation("wrong length", judged);
  if (e.diagnostic.has_value() == (e.verdict == explain::Verdict::Accepted)) {
    violation("a diagnostic without a refusal, or a refusal without one", judged);
  }
  if (e.diagnostic) {
    checkSpan(judged, e.diagnostic->span);
    for (const explain::Note& n : e.diagnostic->notes) {
      if (n.span) checkSpan(judged, *n.span);
    }
  }
  for (const explain::NameFact& n : e.names) checkSpan(judged, n.span);
  for (const explain::Diagnostic& w : e.warnings) {
    checkSpan(judged, w.span);
    for (const explain::Note& n : w.notes) {
      if (n.span) checkSpan(judged, *n.span);
    }
  }
  if (plain.refusal) {
    const Report& r = *plain.refusal;
    const bool structured = r.kind == ReportKind::ParseError || r.kind == ReportKind::TypeError;
    if (structured && !plain.problem) violation("a parse or type refusal without a kind", judged);
    if (plain.problem) {
      const std::string message = msg::problemMessage(*plain.problem, judged);
      const std::string head = r.kind == ReportKind::ParseError  ? std::string(msg::kParseErrorKind)
                               : r.kind == ReportKind::TypeError ? std::string(msg::kTypeErrorKind)
                                                                 : msg::kUnhandledPrefix + std::string("Fail:");
      const std::string rendered = std::string(head) + (structured ? "\n" : " ") + message + "\n";
      if (rendered != r.text) violation("the catalogue renders the problem differently from the report", judged);
    }
  }

  if (explain::renderText(e, "f.vl", whole, true).empty()) violation("empty text rendering", judged);
  if (explain::renderJson(e, "f.vl").back() != '\n') violation("JSON without its final newline", judged);
  return 0;
}
