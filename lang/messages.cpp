/*
 * Turns a structured Problem into the exact message text of a report. Each ProblemKind joins fixed
 * msg catalogue pieces with types rendered by tyconToString. Positioned expectations also get
 * "line:column" and an excerpt of the source starting at the problem's offset. The raise functions
 * throw the Problem together with a message built from an empty text.
 */
#include "lang/messages.h"

namespace varnel {
namespace msg {
namespace {

// A null type renders as an empty string, so a Problem without a type still yields a message.
std::string type(const TyconPtr& t) { return t ? tyconToString(*t) : std::string(); }

void appendPosition(std::string& out, std::int32_t line, std::int32_t column) {
  out += kAt;
  out += std::to_string(line);
  out += ':';
  out += std::to_string(column);
}

}  // namespace

std::string positionedExpectation(std::string_view expected, std::int32_t line, std::int32_t column,
                                  std::string_view from) {
  std::string out(expected);
  appendPosition(out, line, column);
  out += kNear;
  // The excerpt is cut to kExcerptMaxChars bytes; a shorter tail is kept whole.
  out += from.substr(0, kExcerptMaxChars);
  return out;
}

std::string problemMessage(const Problem& p, std::string_view text) {
  // An offset past the text gives an empty excerpt instead of letting substr throw
  // std::out_of_range.
  const std::string_view from = p.at.offset <= text.size() ? text.substr(p.at.offset) : std::string_view();
  switch (p.kind) {
    case ProblemKind::UnboundName: {
      std::string out = kUnboundName1 + p.word + kUnboundName2;
      appendPosition(out, p.at.line, p.at.column);
      return out;
    }
    case ProblemKind::ExpectedHere:
      return kParseErrorExpected + positionedExpectation(p.word, p.at.line, p.at.column, from);
    case ProblemKind::ExpectedPlain:
      return kParseErrorExpected + p.word;
    case ProblemKind::ExpectedEof:
      return kParseErrorExpected + positionedExpectation(kExpectEof, p.at.line, p.at.column, from);
    case ProblemKind::StrayCharacter:
    case ProblemKind::TextEnded:
      return kParseErrorPlain;
    case ProblemKind::InvalidType:
      return kInvalidType + type(p.first);
    case ProblemKind::ApplyNonFunction:
      return kApplyNonFunction1 + type(p.first) + kApplyNonFunction2;
    case ProblemKind::BadArgument:
      return kBadArgument + type(p.first) + kBadArgumentGot + type(p.second);
    case ProblemKind::ConditionNotBool:
      return kCondNotBool + type(p.first);
    case ProblemKind::BranchesDiffer:
      return kBranchesDiffer1 + type(p.first) + kBranchesDiffer2 + type(p.second) + kBranchesDiffer3;
    case ProblemKind::DerefNonRef:
      return kDerefNonRef + type(p.first);
    case ProblemKind::AssignNonRef:
      return kAssignNonRef + type(p.first);
    case ProblemKind::AssignIncompatible:
      return kAssignIncompatible1 + type(p.first) + kAssignIncompatible2 + type(p.second);
    case ProblemKind::CannotCoerce:
      // The effect note is added only when effectsOnly is set.
      return kCannotCoerce1 + type(p.first) + kCannotCoerce2 + type(p.second) + (p.effectsOnly ? kCoerceEffectNote : "");
    case ProblemKind::SecretBranchWrites:
      return kSecretBranchWrites;
    case ProblemKind::SecretBranchChooses:
      return kSecretBranchChooses + type(p.first);
    case ProblemKind::ArithOperands:
      return kArithOperands;
    case ProblemKind::OrderOperands:
      return kOrderOperands;
    case ProblemKind::EqualityMismatch:
      return kEqualityMismatch;
    case ProblemKind::FunctionsIncomparable:
      return kFunctionsIncomparable;
    case ProblemKind::CannotReveal:
      return kCannotReveal + type(p.first) + kCannotRevealEnd;
    case ProblemKind::SecretRefs:
      return kSecretRefs;
  }
  // Reached only when p.kind is none of the enumerators handled above.
  return kImpossible;
}

}  // namespace msg

void raiseParseRefusal(Problem problem) {
  // The text is empty here, so every excerpt is empty and the message ends right after the Near
  // marker.
  std::string text = msg::problemMessage(problem, {});
  throw ParseRefusal{{std::move(text)}, std::move(problem)};
}

void raiseTypeRefusal(Problem problem) {
  std::string text = msg::problemMessage(problem, {});
  throw TypeRefusal{{std::move(text)}, std::move(problem)};
}

// This failure carries only its fixed message, with no Problem.
void raiseSecretRefs() { throw SecretRefsFailure{{msg::kSecretRefs}}; }

}  // namespace varnel
