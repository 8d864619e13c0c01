/*
 * Turns parse outcomes into Problem values and renders expectations, reading the line and column
 * from the stream at each failing character.
 */
#include "front/report.h"

namespace varnel {

TextPoint pointOf(CharStream s) {
  const SourcePos pos = s.pos();
  return TextPoint{s.index(), pos.line, pos.column};
}

std::string expectationText(const Expectation& e) {
  if (e.plain) return std::string(e.expected);
  const SourcePos pos = e.at.pos();
  return msg::positionedExpectation(e.expected, pos.line, pos.column, e.at.remaining());
}

Problem unboundName(std::string_view name, CharStream next) {
  return Problem{ProblemKind::UnboundName, std::string(name), pointOf(next), {}, {}};
}

std::optional<Problem> parseReport(const ParseOutcome<TermPtr>& whole) {
  switch (whole.kind) {
    case ParseOutcomeKind::Success: {
      if (whole.rest.empty()) return std::nullopt;
      // The first unread character is not blank (trailing whitespace was
      // skipped); the message points one character further.
      CharStream second = whole.rest.drop(1);
      // A single stray character is reported at that character itself, unlike the eof case, which
      // points at the character after it.
      if (second.empty()) return Problem{ProblemKind::StrayCharacter, {}, pointOf(whole.rest), {}, {}};
      return Problem{ProblemKind::ExpectedEof, std::string(msg::kExpectEof), pointOf(second), {}, {}};
    }
    case ParseOutcomeKind::SoftFail:
    case ParseOutcomeKind::HardFail:
      break;
  }
  // A failure with no expectation becomes TextEnded with no point; a plain expectation keeps its
  // text but also gets no point.
  if (!whole.expect) return Problem{ProblemKind::TextEnded, {}, {}, {}, {}};
  if (whole.expect->plain) return Problem{ProblemKind::ExpectedPlain, std::string(whole.expect->expected), {}, {}, {}};
  return Problem{ProblemKind::ExpectedHere, std::string(whole.expect->expected), pointOf(whole.expect->at), {}, {}};
}

}  // namespace varnel
