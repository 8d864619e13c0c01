// varnel: reads flag.txt and one program from standard input, and prints the
// program's value and type if the type is releasable, or one report.
#include "driver/run.h"

int main() { varnel::runVarnel(); }
