// Every kind of refusal has an explanation of its own: one program per
// kind, and the table must name every kind there is, so a kind added to
// lang/problem.h fails here until it is explained.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "explain/explain.h"
#include "explain/wording.h"
#include "lang/problem.h"
#include "pipeline/verdict.h"

namespace varnel::explain {
namespace {

// Maps each refusal kind to one source text that the pipeline refuses with that kind; the test
// below fails for any kind from 0 to kLastProblemKind that has no entry here.
const std::map<ProblemKind, std::string>& programs() {
  // A function-local static is built once on first call, so every lookup in the loop below reads
  // the same map.
  static const std::map<ProblemKind, std::string> table = {
      {ProblemKind::UnboundName, "y + 1"},
      {ProblemKind::ExpectedHere, "let x = 1 then 2"},
      {ProblemKind::ExpectedPlain, "let 5 = 1 in 2"},
      {ProblemKind::ExpectedEof, "1 + )"},
      {ProblemKind::StrayCharacter, "1 +"},
      {ProblemKind::TextEnded, "let x = 1 in"},
      {ProblemKind::InvalidType, "fn (r : private ref int) => 1"},
      {ProblemKind::ApplyNonFunction, "1 2"},
      {ProblemKind::BadArgument, "(fn (x : int) => x) true"},
      {ProblemKind::ConditionNotBool, "if 1 then 2 else 3"},
      {ProblemKind::BranchesDiffer, "if true then 1 else false"},
      {ProblemKind::DerefNonRef, "!5"},
      {ProblemKind::AssignNonRef, "5 := 1"},
      {ProblemKind::AssignIncompatible, "let r = ref 0 in r := true"},
      {ProblemKind::CannotCoerce, "flag :> int"},
      {ProblemKind::SecretBranchWrites, "let r = ref 0 in if flag = 0 then r := 1 else ()"},
      {ProblemKind::SecretBranchChooses, "let r = ref 0 in if flag = 0 then r else r"},
      {ProblemKind::ArithOperands, "1 + true"},
      {ProblemKind::OrderOperands, "true < 1"},
      {ProblemKind::EqualityMismatch, "1 = true"},
      {ProblemKind::FunctionsIncomparable, "(fn (x : int) => x) = (fn (x : int) => x)"},
      {ProblemKind::CannotReveal, "flag + 1"},
      {ProblemKind::SecretRefs, "fn (r : private ref int) => !r"},
  };
  return table;
}

TEST(ExplainKinds, EveryKindHasAProgramAndItsOwnExplanation) {
  pipelineInit();
  std::set<std::string> names;
  // Every integer from 0 through kLastProblemKind is cast to a kind, so each kind in that range is
  // checked even when the table lacks it.
  for (int k = 0; k <= static_cast<int>(kLastProblemKind); ++k) {
    const auto kind = static_cast<ProblemKind>(k);
    const std::string name = kindName(kind);
    EXPECT_FALSE(name.empty()) << "kind " << k << " has no name";
    // set::insert gives false in .second when the name is already present, which reports two kinds
    // sharing one name.
    EXPECT_TRUE(names.insert(name).second) << "two kinds are both called " << name;
    auto it = programs().find(kind);
    if (it == programs().end()) {
      ADD_FAILURE() << "no program in the table refused as " << name;
      // Skipping here keeps a missing entry to one failure and avoids dereferencing end().
      continue;
    }
    // The program must be refused with exactly this kind, and its message must be neither empty
    // nor the internal fallback wording.
    const Explanation e = explainSource(it->second);
    ASSERT_TRUE(e.problem.has_value()) << it->second;
    EXPECT_EQ(kindName(*e.problem), name) << it->second;
    ASSERT_TRUE(e.diagnostic.has_value()) << it->second;
    EXPECT_NE(e.diagnostic->message, wording::kInternal) << name << " falls back to the internal explanation";
    EXPECT_FALSE(e.diagnostic->message.empty()) << name;
  }
}

// Accepted programs and internal states carry no kind.
TEST(ExplainKinds, AcceptedProgramsHaveNone) {
  pipelineInit();
  // An accepted program's explanation carries no problem kind.
  EXPECT_FALSE(explainSource("1 + 2").problem.has_value());
}

}  // namespace
}  // namespace varnel::explain
