/*
 * Carries one run from text and secret to a Report. checkSource parses, wraps and checks the
 * program, and releaseCheck refuses a private result type. evaluateProgram compiles and runs the
 * program between the hooks, and releaseResult declassifies the result and renders its line. An
 * exception from any step ends in the catch, where failureReport turns it into a report or throws
 * it on.
 */
#include "pipeline/pipeline.h"

#include <utility>

#include "pipeline/ct.h"

namespace varnel {

Evaluation evaluateProgram(const CheckedProgram& program, const PipelineHooks& hooks) {
  // Compilation happens before the start hook is called, so only the run itself lies between the
  // two hooks.
  Evaluation result{compileProgram(program.wrapped, &program.conditions, hooks.tuning), {}};
  if (hooks.evaluationStarts != nullptr) hooks.evaluationStarts(hooks.context);
  result.run = runProgram(*result.program);
  if (hooks.evaluationEnds != nullptr) hooks.evaluationEnds(hooks.context);
  return result;
}

std::string releaseResult(Evaluation& result, const Tycon& type) {
  // The checker proved this result public, so what is printed may be looked
  // at.
  VARNEL_CT_DECLASSIFY(&result.run, sizeof result.run);
  return valueToString(result.run.value, result.run.state, type) + " : " + tyconToString(type) + "\n";
}

Report runPipeline(std::string_view source, std::span<const unsigned char> secret, const PipelineHooks& hooks) {
  return runPipeline(source, SecretBytes::from(secret), hooks);
}

Report runPipeline(std::string_view source, const SecretBytes& secret, const PipelineHooks& hooks) {
  try {
    std::variant<CheckedProgram, Report> checked = checkSource(source, secret);
    if (Report* report = std::get_if<Report>(&checked)) return std::move(*report);
    const CheckedProgram& program = std::get<CheckedProgram>(checked);
    // The release check comes before evaluation, so a refused program never runs with the secret.
    if (std::optional<Report> refused = releaseCheck(*program.type)) return std::move(*refused);
    Evaluation result = evaluateProgram(program, hooks);
    return resultReport(releaseResult(result, *program.type));
  } catch (...) {
    return failureReport();
  }
}

}  // namespace varnel
