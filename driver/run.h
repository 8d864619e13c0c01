// The life of one process: phases in order, one report, one exit.
//
// runVarnel never returns: it ends the process through the report functions.
// The phases are: start-up constants, standard error made a copy of standard
// output, the front time limit, the secret, the program text, parsing, the
// wrapper that binds `flag`, checking and the release check, compilation,
// the evaluation time limit, evaluation and resolution, and the result line.
#pragma once

namespace varnel {

[[noreturn]] void runVarnel();

}  // namespace varnel
