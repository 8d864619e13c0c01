#include "driver/process.h"

#include <exception>
#include <string>
#include <vector>

#include "base/errors.h"
#include "driver/intake.h"
#include "driver/report.h"
#include "driver/timelimit.h"
#include "pipeline/pipeline.h"

namespace varnel {
namespace {

const char* const kSecretFile = "flag.txt";

void evaluationStarts(void*) { startTimeLimit(TimeLimit::Evaluation); }
void evaluationEnds(void*) { ignoreAlarm(); }

}  // namespace

void runVarnel() {
  startTimeLimit(TimeLimit::Front);
  SecretBytes secret;
  std::string text;
  try {
    secret = readSecretBytes(kSecretFile);
    text = readSource(0);
  } catch (const IoError& e) {
    writeReportAndExit(unhandledReport(describe(e)));
  } catch (const std::exception& e) {
    writeReportAndExit(unhandledReport(e.what()));
  }
  PipelineHooks hooks;
  hooks.evaluationStarts = evaluationStarts;
  hooks.evaluationEnds = evaluationEnds;
  writeReportAndExit(runPipeline(text, secret, hooks));
}

}  // namespace varnel
