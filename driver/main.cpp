// varnel: reads flag.txt and one program from standard input, and prints the
// program's value and type if the type is releasable, or one report.
//
// Start-up: the pipeline's shared constants, the heap's exhaustion report,
// one line to a user at a terminal (driver/terminal.h), and standard error
// made a copy of standard output (anything a library
// might write there lands in the one output stream the user sees). The
// constant-time checking build also reads VARNEL_CT_FAST_INTEGERS (below).
#include <unistd.h>

#include "base/heap.h"
#include "driver/process.h"
#include "driver/terminal.h"
#include "lang/messages.h"
#include "pipeline/pipeline.h"

#ifdef VARNEL_CT_CHECK
#include <cstdlib>
#include <cstring>

#include "bigint/bigint_checking.h"
#endif

static_assert(varnel::namesHeapLimit(varnel::msg::kOutOfMemory),
              "the out-of-memory report must state the heap's real size");

int main() {
#ifdef VARNEL_CT_CHECK
  // The checking build runs under valgrind, whose simulated processor hides
  // ADX from the start-up choice of integer routines; the checker, having
  // asked the real processor, says with VARNEL_CT_FAST_INTEGERS=1 that it
  // has them, so that the code it runs is the code checked.
  if (const char* fast = std::getenv("VARNEL_CT_FAST_INTEGERS"); fast != nullptr && std::strcmp(fast, "1") == 0) {
    varnel::bigint_assume_fast_routines();
  }
#endif
  varnel::pipelineInit();
  varnel::setHeapExhaustedReport(varnel::msg::kOutOfMemory);
  varnel::tellTerminalUser();
  dup2(1, 2);
  varnel::runVarnel();
}
