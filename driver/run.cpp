/*
 * Runs one process through its phases. A wrapping let binds the program's flag variable to the
 * secret as a private integer, and the wrapped program is checked and must have a releasable type.
 * Then it is compiled, evaluated under the evaluation time limit and printed with its type.
 * Exceptions escaping runPhases are reported as unhandled, each kind with its own prefix.
 */
#include "driver/run.h"

#include <unistd.h>

#include <exception>

#include "bigint/bigint.h"
#include "driver/ct.h"
#include "driver/intake.h"
#include "driver/release.h"
#include "driver/report.h"
#include "driver/timelimit.h"
#include "eval/eval.h"
#include "front/front.h"
#include "base/errors.h"
#include "lang/messages.h"
#include "check/check.h"

namespace varnel {
namespace {

const char* const kSecretFile = "flag.txt";

[[noreturn]] void runPhases() {
  startTimeLimit(FRONT_TIME_LIMIT_US, msg::kFrontTimedOut);

  std::vector<unsigned char> secretBytes = readSecretBytes(kSecretFile);
  VARNEL_CT_SECRET(secretBytes.data(), secretBytes.size());
  // The array is zeroed here, so words the secret's bytes do not reach hold zero.
  std::uint32_t secret[BIGINT_WORDS] = {};
  bigint_init(secret);
  bigint_read_from_bytes(secret, secretBytes.data(), static_cast<std::uint32_t>(secretBytes.size()));

  std::string text = readSource(0);

  ParsedProgram parsed = parseProgram(text);
  if (!parsed.ok) reportAndExit(msg::kParseErrorKind, parsed.report);

  TermPtr wrapped =
      mkLet(parsed.flagVar, mkCoerce(mkIntLit(secret), privateInt()), parsed.term);

  TyconPtr programType;
  try {
    programType = checkProgram(wrapped);
    // A program that checks but whose type is not releasable takes the same TypeError report, with
    // its type named in the message.
    if (!releasable(*programType)) {
      throw TypeError{std::string(msg::kCannotReveal) + tyconToString(*programType) +
                      msg::kCannotRevealEnd};
    }
  } catch (const TypeError& e) {
    reportAndExit(msg::kTypeErrorKind, e.message);
  }

  ComputationPtr program = eval(wrapped, static_cast<std::int32_t>(BIGINT_SIZE_IN_BYTES));

  // This is armed only after compilation, so parsing, checking and compiling all run under the
  // front limit.
  startTimeLimit(EVAL_TIME_LIMIT_US, msg::kEvalTimedOut);
  OutcomePtr outcome = run(program, EvalState{});
  Resolved result = resolveOutcome(outcome);
  ignoreAlarm();

  // Release: the checker proved this result public, so what is printed may
  // be looked at.
  VARNEL_CT_DECLASSIFY(&result, sizeof result);
  std::string line = valueToString(result.value, result.state) + " : " +
                     tyconToString(*programType) + "\n";
  resultAndExit(line);
}

}  // namespace

void runVarnel() {
  bigintInitConstants();
  publicInt();
  publicBool();
  publicUnit();
  privateInt();
  // Done before any phase, so anything written to standard error lands in the one output stream.
  dup2(1, 2);
  try {
    runPhases();
  } catch (const IoError& e) {
    unhandledAndExit(describe(e));
  } catch (const Fail& e) {
    unhandledAndExit(describe(e));
  } catch (const NotFound&) {
    unhandledAndExit("NotFound");
  } catch (const Overflow&) {
    unhandledAndExit("Overflow");
  } catch (const ParseError& e) {
    unhandledAndExit("ParseError: " + e.message);
  } catch (const TypeError& e) {
    unhandledAndExit("TypeError: " + e.message);
  } catch (const std::exception& e) {
    unhandledAndExit(e.what());
  }
}

}  // namespace varnel
