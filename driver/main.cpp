// varnel: reads flag.txt and one program from standard input, and prints the
// program's value and type if the type is releasable, or one report.
//
// Start-up: the pipeline's shared constants, the heap's exhaustion report,
// and standard error made a copy of standard output (anything a library
// might write there lands in the one output stream the user sees).
#include <unistd.h>

#include "base/heap.h"
#include "driver/process.h"
#include "lang/messages.h"
#include "pipeline/pipeline.h"

static_assert(varnel::namesHeapLimit(varnel::msg::kOutOfMemory),
              "the out-of-memory report must state the heap's real size");

int main() {
  varnel::pipelineInit();
  varnel::setHeapExhaustedReport(varnel::msg::kOutOfMemory);
  dup2(1, 2);
  varnel::runVarnel();
}
