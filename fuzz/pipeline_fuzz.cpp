// libFuzzer harness over the whole pipeline: parse, check, compile, run
// under the evaluator's work budget and (for a releasable type) render the
// result line, through the pipeline library's phases.
//
// Beyond "no crash, no sanitizer report", it checks what must hold for any
// text: the parser ends in a term or a report; the checker ends in a type,
// a TypeError or the one Fail parsed programs can reach ("Secret refs
// shouldn't appear anywhere"); a checked program evaluates without internal
// failure. Each checked program runs with two different secrets: the work
// budget runs out under both or under neither (the work done must not depend
// on the secret), and a releasable result renders to the same text under
// both; runPipeline on the same text gives that same line. Any violation
// aborts, which libFuzzer reports as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/errors.h"
#include "eval/eval.h"
#include "lang/messages.h"
#include "pipeline/pipeline.h"

namespace {

using namespace varnel;

// Enough for programs of many thousand steps; keeps every input well under
// a second even with the sanitizers.
constexpr std::uint64_t kWorkBudget = 200000;

const unsigned char kSecretA[] = {'f', 'l', 'a', 'g'};
const unsigned char kSecretB[SECRET_MAX_BYTES] = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

[[noreturn]] void violation(const char* what, const std::string& detail) {
  std::fprintf(stderr, "pipeline_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

// The rendered result line ("" when the type may not be released), or
// nothing when the budget ran out.
std::optional<std::string> evaluate(const CheckedProgram& program, bool release) {
  try {
    Evaluation result = evaluateProgram(program);
    if (!release) return std::string();
    return releaseResult(result, *program.type);
  } catch (const WorkBudgetExhausted&) {
    return std::nullopt;
  } catch (const Fail& e) {
    violation("evaluation failed", e.message);
  } catch (const NotFound&) {
    violation("evaluation failed", "NotFound");
  } catch (const Overflow&) {
    violation("evaluation failed", "Overflow");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pipelineInit();
  setEvalWorkBudget(kWorkBudget);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > SOURCE_MAX_BYTES) size = SOURCE_MAX_BYTES;  // as the intake cuts it
  std::string_view text(reinterpret_cast<const char*>(data), size);

  std::variant<CheckedProgram, Report> checked;
  try {
    checked = checkSource(text, kSecretA);
  } catch (const Fail& e) {
    if (e.message != msg::kSecretRefs) violation("checker failed", e.message);
    return 0;
  } catch (const NotFound&) {
    violation("front end or checker failed", "NotFound");
  } catch (const Overflow&) {
    violation("front end or checker failed", "Overflow");
  }
  if (const Report* report = std::get_if<Report>(&checked)) {
    // Whichever phase refused the text, its report says something.
    if (report->kind == ReportKind::ParseError) {
      if (report->text == parseErrorReport("").text) violation("parser", "empty report");
    } else if (report->kind == ReportKind::TypeError) {
      if (report->text == typeErrorReport("").text) violation("checker", "empty TypeError");
    } else {
      violation("checkSource gave a report of another kind", report->text);
    }
    return 0;
  }

  // The checker never reads the secret's value, so one check serves both.
  const CheckedProgram& programA = std::get<CheckedProgram>(checked);
  const CheckedProgram programB = withSecret(programA, kSecretB);
  const bool release = !releaseCheck(*programA.type).has_value();
  std::optional<std::string> a = evaluate(programA, release);
  std::optional<std::string> b = evaluate(programB, release);
  if (a.has_value() != b.has_value()) {
    violation("work depends on the secret",
              a ? "budget ran out only with the second secret" : "budget ran out only with the first secret");
  }
  if (a && *a != *b) violation("released result depends on the secret", *a + " vs " + *b);

  // The whole run gives what its phases gave.
  if (a && release) {
    Report whole = runPipeline(text, kSecretA);
    if (whole.kind != ReportKind::Result || whole.status != 0 || whole.text != *a) {
      violation("runPipeline differs from its phases", whole.text + " vs " + *a);
    }
  }
  return 0;
}
