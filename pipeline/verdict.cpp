#include "pipeline/verdict.h"

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "base/errors.h"
#include "bigint/bigint.h"
#include "lang/messages.h"
#include "pipeline/ct.h"
#include "pipeline/release.h"

namespace varnel {
namespace {

// `(secret :> private int)`, from the secret's fixed buffer.
//
// The length is as secret as the bytes (an empty flag.txt and a full one
// must not be told apart), so both are marked and the integer reader takes
// all SECRET_MAX_BYTES positions whatever the length is.
TermPtr secretTerm(const SecretBytes& secret) {
  // The copies are what gets marked secret, so the caller's bytes stay as
  // they were for memcheck.
  std::array<unsigned char, SECRET_MAX_BYTES> bytes = secret.buffer;
  auto length = static_cast<std::uint32_t>(secret.length);
  VARNEL_CT_SECRET(bytes.data(), bytes.size());
  VARNEL_CT_SECRET(&length, sizeof length);
  std::uint32_t value[BIGINT_WORDS];
  bigint_read_from_bytes_secret_length(value, bytes.data(), static_cast<std::uint32_t>(SECRET_MAX_BYTES), length);
  return mkCoerce(mkIntLit(value), privateInt());
}

// Wrapping and checking a parse; a parse failure or a TypeError comes back
// as its report, anything else is raised.
std::variant<CheckedProgram, Report> checkParsed(const ParsedProgram& parsed, const SecretBytes& secret,
                                                 CheckObserver* observer, std::optional<Problem>* problem = nullptr) {
  TermPtr flag = secretTerm(secret);
  if (!parsed.ok) {
    if (problem != nullptr) *problem = parsed.problem;
    return parseErrorReport(parsed.report);
  }
  CheckedProgram program{parsed.term, parsed.flagVar, mkLet(parsed.flagVar, flag, parsed.term), {}, {}};
  try {
    program.type = observer == nullptr
                       ? checkProgram(program.wrapped, &program.conditions)
                       : checkTermObserved(TypeContext{}, program.wrapped, *observer, &program.conditions).type;
  } catch (const TypeRefusal& e) {
    if (problem != nullptr) *problem = e.problem;
    return typeErrorReport(e.message);
  } catch (const TypeError& e) {
    return typeErrorReport(e.message);
  }
  return program;
}

}  // namespace

void pipelineInit() {
  publicInt();
  publicBool();
  publicUnit();
  privateInt();
}

std::variant<CheckedProgram, Report> checkSource(std::string_view source, std::span<const unsigned char> secret) {
  return checkSource(source, SecretBytes::from(secret));
}

std::variant<CheckedProgram, Report> checkSource(std::string_view source, const SecretBytes& secret) {
  return checkParsed(parseProgram(source), secret, nullptr);
}

CheckedProgram withSecret(const CheckedProgram& program, std::span<const unsigned char> secret) {
  return CheckedProgram{program.body, program.flagVar,
                        mkLet(program.flagVar, secretTerm(SecretBytes::from(secret)), program.body), program.type,
                        program.conditions};
}

namespace {
std::optional<Problem> releaseProblem(const Tycon& type) {
  if (releasable(type)) return std::nullopt;
  return Problem{ProblemKind::CannotReveal, {}, {}, TyconPtr(&type), {}};
}
}  // namespace

std::optional<Report> releaseCheck(const Tycon& type) {
  std::optional<Problem> problem = releaseProblem(type);
  if (!problem) return std::nullopt;
  return typeErrorReport(msg::problemMessage(*problem, {}));
}

Report failureReport() {
  try {
    throw;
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

Verdict judgeSource(std::string_view source, SourceMap* map, CheckObserver* observer) {
  Verdict verdict;
  verdict.parsed = map == nullptr ? parseProgram(source) : parseProgram(source, *map);
  try {
    std::variant<CheckedProgram, Report> checked =
        checkParsed(verdict.parsed, SecretBytes{}, observer, &verdict.problem);
    if (Report* report = std::get_if<Report>(&checked)) {
      verdict.refusal = std::move(*report);
      return verdict;
    }
    verdict.type = std::get<CheckedProgram>(checked).type;
    verdict.problem = releaseProblem(*verdict.type);
    if (verdict.problem) verdict.refusal = typeErrorReport(msg::problemMessage(*verdict.problem, {}));
  } catch (const SecretRefsFailure&) {
    verdict.problem = Problem{ProblemKind::SecretRefs, {}, {}, {}, {}};
    verdict.refusal = failureReport();
  } catch (...) {
    verdict.refusal = failureReport();
  }
  return verdict;
}

}  // namespace varnel
