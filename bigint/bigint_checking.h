// Hooks for the tools that check the integer library, never for the
// interpreter itself.
//
// Kept out of bigint.h so that nothing that includes the library's public
// interface can switch its routines by accident: only the constant-time
// checks (the checking build of the interpreter, the memcheck drivers of
// the integers and of the interpreter's variants) include this header.
#pragma once

namespace varnel {

// Turns on the routines for processors with AVX2, BMI2, ADX and LZCNT
// without asking the processor, and says whether they are compiled in. A
// simulated processor may hide features the real one has (valgrind reports
// no ADX, though it runs adcx and adox), so a checker that learnt from the
// real processor that it has them uses this to check the code that
// processor runs.
bool bigint_assume_fast_routines();

}  // namespace varnel
