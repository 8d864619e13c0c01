#include "pipeline/pipeline.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>

#include "base/errors.h"
#include "bigint/bigint.h"
#include "check/check.h"
#include "front/front.h"
#include "lang/messages.h"
#include "pipeline/ct.h"
#include "pipeline/release.h"

namespace varnel {
namespace {

// `(secret :> private int)`, from at most SECRET_MAX_BYTES of the bytes.
TermPtr secretTerm(std::span<const unsigned char> bytes) {
  // The copy is what gets marked secret, so the caller's bytes stay as they
  // were for memcheck; only the length (public) decides how much is copied.
  unsigned char copy[SECRET_MAX_BYTES] = {};
  const std::size_t n = std::min(bytes.size(), SECRET_MAX_BYTES);
  if (n > 0) std::memcpy(copy, bytes.data(), n);
  VARNEL_CT_SECRET(copy, n);
  std::uint32_t value[BIGINT_WORDS] = {};
  bigint_init(value);
  bigint_read_from_bytes(value, copy, static_cast<std::uint32_t>(n));
  return mkCoerce(mkIntLit(value), privateInt());
}

}  // namespace

void pipelineInit() {
  bigintInitConstants();
  publicInt();
  publicBool();
  publicUnit();
  privateInt();
}

std::variant<CheckedProgram, Report> checkSource(std::string_view source,
                                                 std::span<const unsigned char> secret) {
  TermPtr flag = secretTerm(secret);
  ParsedProgram parsed = parseProgram(source);
  if (!parsed.ok) return parseErrorReport(parsed.report);
  CheckedProgram program{parsed.term, parsed.flagVar, mkLet(parsed.flagVar, flag, parsed.term), {}};
  try {
    program.type = checkProgram(program.wrapped);
  } catch (const TypeError& e) {
    return typeErrorReport(e.message);
  }
  return program;
}

CheckedProgram withSecret(const CheckedProgram& program, std::span<const unsigned char> secret) {
  return CheckedProgram{program.body, program.flagVar,
                        mkLet(program.flagVar, secretTerm(secret), program.body), program.type};
}

std::optional<Report> releaseCheck(const Tycon& type) {
  if (releasable(type)) return std::nullopt;
  return typeErrorReport(std::string(msg::kCannotReveal) + tyconToString(type) +
                         msg::kCannotRevealEnd);
}

Resolved evaluateProgram(const CheckedProgram& program, const PipelineHooks& hooks) {
  ComputationPtr compiled = eval(program.wrapped, static_cast<std::int32_t>(BIGINT_SIZE_IN_BYTES));
  if (hooks.evaluationStarts != nullptr) hooks.evaluationStarts(hooks.context);
  Resolved result = resolveOutcome(run(compiled, EvalState{}));
  if (hooks.evaluationEnds != nullptr) hooks.evaluationEnds(hooks.context);
  return result;
}

std::string releaseResult(Resolved& result, const Tycon& type) {
  // The checker proved this result public, so what is printed may be looked
  // at.
  VARNEL_CT_DECLASSIFY(&result, sizeof result);
  return valueToString(result.value, result.state) + " : " + tyconToString(type) + "\n";
}

Report runPipeline(std::string_view source, std::span<const unsigned char> secret,
                   const PipelineHooks& hooks) {
  try {
    std::variant<CheckedProgram, Report> checked = checkSource(source, secret);
    if (Report* report = std::get_if<Report>(&checked)) return std::move(*report);
    const CheckedProgram& program = std::get<CheckedProgram>(checked);
    if (std::optional<Report> refused = releaseCheck(*program.type)) return std::move(*refused);
    Resolved result = evaluateProgram(program, hooks);
    return resultReport(releaseResult(result, *program.type));
  } catch (const Fail& e) {
    return unhandledReport(describe(e));
  } catch (const NotFound&) {
    return unhandledReport("NotFound");
  } catch (const Overflow&) {
    return unhandledReport("Overflow");
  } catch (const ParseError& e) {
    return unhandledReport("ParseError: " + e.message);
  } catch (const TypeError& e) {
    return unhandledReport("TypeError: " + e.message);
  } catch (const std::exception& e) {
    return unhandledReport(e.what());
  }
}

}  // namespace varnel
