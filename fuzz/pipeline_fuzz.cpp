// libFuzzer harness over the whole pipeline: parse, check, compile, run
// under the evaluator's work budget, resolve and (for a releasable type)
// render the result line.
//
// Beyond "no crash, no sanitizer report", it checks what must hold for any
// text: the parser ends in a term or a report; the checker ends in a type,
// a TypeError or the one Fail parsed programs can reach ("Secret refs
// shouldn't appear anywhere"); a checked program evaluates without internal
// failure. Each checked program runs with two different secrets: the work
// budget runs out under both or under neither (the work done must not depend
// on the secret), and a releasable result renders to the same text under
// both. Any violation aborts, which libFuzzer reports as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "bigint/bigint.h"
#include "driver/release.h"
#include "eval/eval.h"
#include "front/parse.h"
#include "base/errors.h"
#include "lang/messages.h"
#include "check/check.h"

namespace {

using namespace varnel;

// Enough for a few thousand outcome leaves; keeps every input well under a
// second even with the sanitizers.
constexpr std::uint64_t kWorkBudget = 200000;
constexpr std::size_t kSourceMaxBytes = 2048;

[[noreturn]] void violation(const char* what, const std::string& detail) {
  std::fprintf(stderr, "pipeline_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

TermPtr secretLiteral(const unsigned char* bytes, std::uint32_t len) {
  std::uint32_t secret[BIGINT_WORDS];
  bigint_init(secret);
  bigint_read_from_bytes(secret, bytes, len);
  return mkCoerce(mkIntLit(secret), privateInt());
}

// The rendered result line, or nothing when the budget ran out.
std::optional<std::string> evaluate(const ParsedProgram& parsed, const TermPtr& secret,
                                    const Tycon& type, bool release) {
  TermPtr wrapped = mkLet(parsed.flagVar, secret, parsed.term);
  try {
    ComputationPtr program = eval(wrapped, static_cast<std::int32_t>(BIGINT_SIZE_IN_BYTES));
    Resolved result = resolveOutcome(run(program, EvalState{}));
    if (!release) return std::string();
    return valueToString(result.value, result.state) + " : " + tyconToString(type);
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
  bigintInitConstants();
  publicInt();
  publicBool();
  publicUnit();
  privateInt();
  setEvalWorkBudget(kWorkBudget);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kSourceMaxBytes) size = kSourceMaxBytes;  // as the intake cuts it
  std::string_view text(reinterpret_cast<const char*>(data), size);

  ParsedProgram parsed;
  try {
    parsed = parseProgram(text);
  } catch (const Overflow&) {
    violation("parser", "Overflow");
  }
  if (!parsed.ok) {
    if (parsed.report.empty()) violation("parser", "empty report");
    return 0;
  }

  // The checker never reads the secret's value, so one wrapper serves.
  static const unsigned char kSecretA[] = {'f', 'l', 'a', 'g'};
  static const unsigned char kSecretB[36] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                             0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                             0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                             0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  TermPtr secretA = secretLiteral(kSecretA, sizeof kSecretA);
  TermPtr secretB = secretLiteral(kSecretB, sizeof kSecretB);
  TyconPtr type;
  try {
    type = checkProgram(mkLet(parsed.flagVar, secretA, parsed.term));
  } catch (const TypeError& e) {
    if (e.message.empty()) violation("checker", "empty TypeError");
    return 0;
  } catch (const Fail& e) {
    if (e.message != msg::kSecretRefs) violation("checker failed", e.message);
    return 0;
  } catch (const NotFound&) {
    violation("checker failed", "NotFound");
  }

  const bool release = releasable(*type);
  std::optional<std::string> a = evaluate(parsed, secretA, *type, release);
  std::optional<std::string> b = evaluate(parsed, secretB, *type, release);
  if (a.has_value() != b.has_value()) {
    violation("work depends on the secret", a ? "budget ran out only with the second secret"
                                              : "budget ran out only with the first secret");
  }
  if (a && *a != *b) violation("released result depends on the secret", *a + " vs " + *b);
  return 0;
}
