// The life of one process after start-up: one report, one exit.
//
// runVarnel never returns. It arms the front time limit, reads the secret
// (flag.txt) and then the program text (standard input), hands both to the
// pipeline with hooks that switch to the evaluation time limit when the
// compiled program starts running and ignore the alarm once it has ended,
// and writes the pipeline's report. A failed read ends the run
// with its "unhandled exception: Io: ..." report before the pipeline starts.
#pragma once

namespace varnel {

[[noreturn]] void runVarnel();

}  // namespace varnel
