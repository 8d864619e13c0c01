#include "front/report.h"

#include "lang/messages.h"

namespace varnel {
namespace {

void appendPosition(std::string& out, SourcePos pos) {
  out += msg::kAt;
  out += std::to_string(pos.line);
  out += ':';
  out += std::to_string(pos.column);
}

}  // namespace

std::string expectationText(const Expectation& e) {
  std::string out(e.expected);
  if (e.plain) return out;
  appendPosition(out, e.at.pos());
  out += msg::kNear;
  out += e.at.remaining().substr(0, EXCERPT_MAX_CHARS);
  return out;
}

std::string unboundNameMessage(std::string_view name, SourcePos next) {
  std::string out = msg::kUnboundName1;
  out += name;
  out += msg::kUnboundName2;
  appendPosition(out, next);
  return out;
}

std::optional<std::string> parseReport(const ParseOutcome<TermPtr>& whole) {
  switch (whole.kind) {
    case ParseOutcomeKind::Success: {
      if (whole.rest.empty()) return std::nullopt;
      // The first unread character is not blank (trailing whitespace was
      // skipped); the message points one character further.
      CharStream second = whole.rest.drop(1);
      if (second.empty()) return std::string(msg::kParseErrorPlain);
      return msg::kParseErrorExpected + expectationText(Expectation::positioned(msg::kExpectEof, second));
    }
    case ParseOutcomeKind::SoftFail:
    case ParseOutcomeKind::HardFail:
      break;
  }
  if (!whole.expect) return std::string(msg::kParseErrorPlain);
  return msg::kParseErrorExpected + expectationText(*whole.expect);
}

}  // namespace varnel
