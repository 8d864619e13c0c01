// The whole pipeline in-process on an undefined secret, under valgrind
// memcheck.
//
// A program whose result depends on the secret (a private bool) goes through
// the pipeline's phases (checkSource, evaluateProgram), which mark the
// secret's bytes undefined exactly as in the interpreter of a VARNEL_CT_CHECK
// build. That must give zero memcheck reports. With --canary the program
// then branches on the result's payload, which must be reported: this shows
// that the secret's undefinedness survives the pipeline's copy of the bytes,
// the evaluator, the store and the joins, so a clean corpus run means
// something.
#include <cstdio>
#include <cstring>
#include <variant>

#include "pipeline/ct.h"
#include "pipeline/pipeline.h"

using namespace varnel;

int main(int argc, char** argv) {
  const bool canary = argc > 1 && std::strcmp(argv[1], "--canary") == 0;
  pipelineInit();

  const unsigned char secret[2] = {0x00, 0x07};
  std::variant<CheckedProgram, Report> checked = checkSource(
      "let r = ref (0 :> private int) in\n"
      "(if flag = 7 then r := flag * 2 else r := flag + 1);\n"
      "!r = 14",
      secret);
  if (const Report* report = std::get_if<Report>(&checked)) {
    std::printf("refused: %s", report->text.c_str());
    return 2;
  }
  const CheckedProgram& program = std::get<CheckedProgram>(checked);
  if (tyconToString(*program.type) != "private bool") {
    std::printf("unexpected type %s\n", tyconToString(*program.type).c_str());
    return 2;
  }
  Evaluation result = evaluateProgram(program);
  // As the pipeline does at release: the result's pointers are public
  // (releaseResult would also print the payload, which is the canary's job).
  VARNEL_CT_DECLASSIFY(&result.run, sizeof result.run);
  const ValuePtr& value = result.run.value;
  if (value->kind != ValueKind::Bool) {
    std::printf("result is not a bool\n");
    return 2;
  }
  if (canary) {
    // Deliberately reads the secret-derived payload: memcheck must object.
    std::puts(value.as<BoolValue>()->payload != 0 ? "selected true" : "selected false");
  }
  return 0;
}
