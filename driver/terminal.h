// The one word varnel says before reading: when standard input is a
// terminal, someone has probably typed `varnel prog.vl` and would otherwise
// wait in silence for the front time limit. The line goes to the terminal
// (the original standard error when that is a terminal, else the process's
// terminal device) and never into standard output, so the run's single
// report is unchanged. Nothing is written when standard input is a pipe, a
// file or a socket.
#pragma once

namespace varnel {

// Call before standard error is joined to standard output.
void tellTerminalUser();

}  // namespace varnel
