// Practice reveal: what a program refused only for its private result would
// have printed, computed with the practice secret the page holds.
//
// This file is part of the browser build alone. The native interpreter must
// never show a refused result, so no native target links it, and a test
// (tests/playground) checks that varnel_practice_reveal appears in no native
// binary. The program is evaluated by the pipeline's own steps (checkSource,
// releaseCheck, evaluateProgram); only the release check's refusal is
// overridden, and only when it is the sole reason for the refusal.
#include <emscripten.h>

#include <span>
#include <string>
#include <variant>

#include "eval/eval.h"
#include "pipeline/pipeline.h"
#include "playground/wasm/glue.h"

extern "C" {

// 0 with the would-be result line ("value : type\n") in varnel_output; 1
// with an empty output when the program is not refused for its result
// type alone (it parses, checks, and only the release check refuses it).
EMSCRIPTEN_KEEPALIVE int varnel_practice_reveal(const char* source, std::size_t sourceLength,
                                                const unsigned char* secret, std::size_t secretLength) {
  using namespace varnel;
  playground::setOutput({});
  std::variant<CheckedProgram, Report> checked =
      checkSource(playground::intake(source, sourceLength), std::span<const unsigned char>(secret, secretLength));
  const CheckedProgram* program = std::get_if<CheckedProgram>(&checked);
  if (program == nullptr || !releaseCheck(*program->type)) return 1;
  // Under the page's evaluation limit, like a run.
  Evaluation result = evaluateProgram(*program, playground::evaluationHooks());
  playground::setOutput(valueToString(result.run.value, result.run.state, *program->type) + " : " +
                        tyconToString(*program->type) + "\n");
  return 0;
}

}  // extern "C"
