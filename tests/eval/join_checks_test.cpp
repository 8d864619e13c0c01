// The joiner's invariant checks catch each rule they name (the sanitizer
// build runs them at every join; here they are called directly).
#include "eval/join_checks.h"

#include <gtest/gtest.h>

#include <vector>

#include "helpers.h"

namespace varnel {
namespace {

// Builds choice values by hand and checks that `choiceViolation` returns an empty string for a
// well-formed choice and the expected message for each broken rule. The broken rules are a single
// alternative, a nested choice, a mask that is neither 0 nor all ones, and keys that do not
// strictly increase. It also checks `isMask`.
constexpr Mask kAll = ~Mask{0};

// Copies the alternatives into the slots in order without checking them, so malformed choices can
// be built.
ValuePtr choiceOf(const std::vector<Alternative>& alternatives) {
  Rc<ChoiceValue> c = ChoiceValue::make(static_cast<std::uint32_t>(alternatives.size()));
  for (std::uint32_t i = 0; i < alternatives.size(); ++i) c->alternativeSlot(i) = alternatives[i];
  return c;
}

std::string violationOf(const ValuePtr& choice) {
  return choiceViolation(static_cast<const ChoiceValue&>(*choice));
}

TEST(JoinChecks, EachRuleOfAChoiceIsCaught) {
  const ValuePtr one = makeLoc(1), two = makeLoc(2), number = testing::intValue(5);
  // An int sorts before locations, and location 1 before location 2, so these keys increase.
  EXPECT_EQ(violationOf(choiceOf({{kAll, number}, {0, one}, {0, two}})), "");
  struct Case {
    const char* name;
    std::vector<Alternative> alternatives;
    const char* violation;
  };
  const std::vector<Case> cases = {
      {"one alternative", {{kAll, one}}, "a choice of 1 alternatives"},
      {"a choice inside", {{kAll, one}, {0, choiceOf({{0, one}, {kAll, two}})}}, "alternative 1 is a choice"},
      {"a mask that is neither", {{0, one}, {Mask{5}, two}}, "alternative 1 has a mask that is neither 0 nor all ones"},
      {"keys out of order", {{kAll, two}, {0, one}}, "the keys of alternatives 0 and 1 are not increasing"},
      {"one key twice", {{kAll, one}, {0, makeLoc(1)}}, "the keys of alternatives 0 and 1 are not increasing"},
      {"kinds out of order", {{kAll, one}, {0, number}}, "the keys of alternatives 0 and 1 are not increasing"},
  };
  // The case name is printed when a check fails.
  for (const Case& c : cases) EXPECT_EQ(violationOf(choiceOf(c.alternatives)), c.violation) << c.name;
  EXPECT_TRUE(isMask(0));
  EXPECT_TRUE(isMask(kAll));
  EXPECT_FALSE(isMask(Mask{1}));
}

}  // namespace
}  // namespace varnel
