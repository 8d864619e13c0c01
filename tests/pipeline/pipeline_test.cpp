/*
 * Tests the driver end to end and phase by phase. runPipeline turns a source and secret bytes into
 * a Report, and the tests pin its kind, exact text and status. Hooks must fire only around
 * evaluation. checkSource, evaluateProgram, releaseResult and withSecret are also called
 * separately, and the formatters are pinned to exact strings.
 */
#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "base/errors.h"

namespace varnel {
namespace {

// This runs during static initialisation, before any test. The comma expression yields true only
// after both calls return.
const bool ready = (pipelineInit(), pipelineInit(), true);  // twice: idempotent

std::vector<unsigned char> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(RunPipeline, EachEndingGivesItsExactTextAndStatus) {
  ASSERT_TRUE(ready);
  struct Case {
    const char* source;
    ReportKind kind;
    const char* text;
    int status;
  } cases[] = {
      {"1 + 2", ReportKind::Result, "3 : int\n", 0},
      {"let r = ref 4 in r", ReportKind::Result, "ref 4 : ref(int)\n", 0},
      {"let x = 1 in x +", ReportKind::ParseError, "Parse Error:\nParse error\n", 1},
      {"if 1 then 2 else 3", ReportKind::TypeError, "Type Error:\nCondition of if expression must be bool, not int\n",
       1},
      {"flag = 7", ReportKind::TypeError, "Type Error:\nCannot reveal secret value!\n(Program has type private bool)\n",
       1},
      {"fn (r : private ref int) => r := 1", ReportKind::Unhandled,
       "unhandled exception: Fail: Secret refs shouldn't appear anywhere\n", 1},
  };
  for (const Case& c : cases) {
    // Every case uses the same secret. No expected text shows it, because the one program that
    // reads flag is refused on its type.
    Report r = runPipeline(c.source, bytes("AB"));
    EXPECT_EQ(r.kind, c.kind) << c.source;
    EXPECT_EQ(r.text, c.text) << c.source;
    EXPECT_EQ(r.status, c.status) << c.source;
  }
}

struct HookLog {
  std::string events;
};

TEST(RunPipeline, HooksBracketEvaluationOnlyWhenTheProgramRuns) {
  PipelineHooks hooks;
  // The lambdas capture nothing and reach the log through hooks.context, which is pointed at a
  // fresh log for each case.
  hooks.evaluationStarts = [](void* c) { static_cast<HookLog*>(c)->events += "start;"; };
  hooks.evaluationEnds = [](void* c) { static_cast<HookLog*>(c)->events += "end;"; };
  struct Case {
    const char* source;
    const char* events;
  } cases[] = {
      {"let r = ref 1 in r := 2; !r", "start;end;"},
      {"1 +", ""},     // parse error
      {"flag", ""},    // refused by the release check
      {"() + 1", ""},  // type error
  };
  for (const Case& c : cases) {
    HookLog log;
    hooks.context = &log;
    runPipeline(c.source, bytes("x"), hooks);
    // An empty string means neither hook fired: the run stopped at parsing, typing or the release
    // check.
    EXPECT_EQ(log.events, c.events) << c.source;
  }
}

// The phases one by one, on a private result the release check would
// refuse: the secret's bytes are a big-endian number, only the first
// SECRET_MAX_BYTES count, and withSecret changes the value and nothing else.
TEST(Phases, SecretBytesBecomeFlagAndWithSecretSwapsThem) {
  auto checked = checkSource("flag + 0", bytes("\x01\x02"));
  ASSERT_TRUE(std::holds_alternative<CheckedProgram>(checked));
  const CheckedProgram& program = std::get<CheckedProgram>(checked);
  auto render = [](const CheckedProgram& p) {
    Evaluation r = evaluateProgram(p);
    return releaseResult(r, *p.type);
  };
  // The bytes 01 02 read big-endian give 1*256 + 2 = 258. An empty secret gives 0.
  EXPECT_EQ(render(program), "258 : private int\n");
  EXPECT_EQ(render(withSecret(program, bytes(""))), "0 : private int\n");

  std::vector<unsigned char> longSecret(SECRET_MAX_BYTES + 4, 0);
  // Only the first SECRET_MAX_BYTES bytes are read. All of them are zero except the last, so the
  // value is 5 and the 9 after them is dropped.
  longSecret[SECRET_MAX_BYTES - 1] = 5;  // the last byte used
  longSecret[SECRET_MAX_BYTES] = 9;      // ignored
  EXPECT_EQ(render(withSecret(program, longSecret)), "5 : private int\n");
  // The check refuses this private int, which is why the test calls releaseResult directly.
  EXPECT_TRUE(releaseCheck(*program.type).has_value());
}

TEST(Phases, CheckSourceReportsOnlyUserErrorsAndRaisesInternalOnes) {
  auto parsed = checkSource("(", bytes(""));
  ASSERT_TRUE(std::holds_alternative<Report>(parsed));
  EXPECT_EQ(std::get<Report>(parsed).kind, ReportKind::ParseError);

  auto typed = checkSource("1 < true", bytes(""));
  ASSERT_TRUE(std::holds_alternative<Report>(typed));
  EXPECT_EQ(std::get<Report>(typed).kind, ReportKind::TypeError);

  // This program parses, but checking it raises an internal Fail. checkSource lets the Fail
  // propagate, and runPipeline reports it as Unhandled with status 1.
  EXPECT_THROW(checkSource("fn (r : private ref int) => r := 1", bytes("")), Fail);
}

TEST(Reports, FormattersJoinTheCataloguePieces) {
  EXPECT_EQ(parseErrorReport("m").text, "Parse Error:\nm\n");
  EXPECT_EQ(typeErrorReport("m").text, "Type Error:\nm\n");
  EXPECT_EQ(unhandledReport("NotFound").text, "unhandled exception: NotFound\n");
  EXPECT_EQ(describe(Fail{"Impossible!"}), "Fail: Impossible!");
  Report ok = resultReport("() : unit\n");
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.text, "() : unit\n");
}

TEST(Reports, TimeoutTextsAreBuiltWholeAtCompileTime) {
  // Because these are constexpr, both texts are assembled from the message constants at compile
  // time.
  constexpr auto front = timeoutReport<msg::kFrontTimedOut>();
  constexpr auto evaluation = timeoutReport<msg::kEvalTimedOut>();
  EXPECT_EQ(front.view(), "Timeout Error:\nInput/Parsing/Typechecking Timed out\n");
  EXPECT_EQ(evaluation.view(), "Timeout Error:\nEvaluation timed out\n");
}

}  // namespace
}  // namespace varnel
