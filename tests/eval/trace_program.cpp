// Prints what the evaluator does with one program: its compiled form
// (eval/dump.h), one line per machine step, and the result line. Built
// only where the step tracer is (the sanitizer build); the docs test runs
// it on the worked trace of docs/architecture.md.
//
// usage: trace_program < PROGRAM   (the secret: flag.txt in the working
// directory, as varnel reads it; none: an empty secret)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "eval/dump.h"
#include "eval/eval.h"
#include "pipeline/verdict.h"

int main() {
  using namespace varnel;
  const std::string source((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::ifstream flag("flag.txt", std::ios::binary);
  const std::vector<unsigned char> secret((std::istreambuf_iterator<char>(flag)), std::istreambuf_iterator<char>());
  std::variant<CheckedProgram, Report> checked = checkSource(source, secret);
  if (const Report* report = std::get_if<Report>(&checked)) {
    std::fputs(report->text.c_str(), stdout);
    return 1;
  }
  const CheckedProgram& program = std::get<CheckedProgram>(checked);
  const std::unique_ptr<Program> compiled = compileProgram(program.wrapped, &program.conditions);
  std::string steps;
  setStepTrace(&steps);
  const RunResult result = runProgram(*compiled);
  setStepTrace(nullptr);
  std::printf("compiled:\n%ssteps:\n%sresult: %s : %s\n", dumpProgram(*compiled).c_str(), steps.c_str(),
              valueToString(result.value, result.state, *program.type).c_str(), tyconToString(*program.type).c_str());
  return 0;
}
