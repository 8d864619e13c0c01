#include "driver/process.h"

#include <exception>
#include <string>
#include <vector>

#include "base/errors.h"
#include "driver/intake.h"
#include "driver/report.h"
#include "driver/syscall_filter.h"
#include "driver/timelimit.h"
#include "pipeline/pipeline.h"

namespace varnel {
namespace {

const char* const kSecretFile = "flag.txt";

void evaluationStarts(void*) { startTimeLimit(TimeLimit::Evaluation); }
void evaluationEnds(void*) { ignoreAlarm(); }

#ifdef VARNEL_TEST_FORBIDDEN_CALL
}  // namespace
// Defined by the test that builds this file with the hook.
void forbiddenCallForTest();
namespace {
#endif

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
  if (const int err = installSyscallFilter(); err != 0) {
    writeReportAndExit(unhandledReport(describeFilterFailure(err)));
  }
#ifdef VARNEL_TEST_FORBIDDEN_CALL
  // Only in the test that shows the filter kills: a call no run makes.
  forbiddenCallForTest();
#endif
  PipelineHooks hooks;
  hooks.evaluationStarts = evaluationStarts;
  hooks.evaluationEnds = evaluationEnds;
#ifdef VARNEL_PLAIN_STEPS
  // Only in the test build that runs the corpora without the compiler's
  // specialisations (tests/eval): every node takes its own steps.
  hooks.tuning.specialise = false;
#endif
  writeReportAndExit(runPipeline(text, secret, hooks));
}

}  // namespace varnel
