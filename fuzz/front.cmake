# The front-end harness: parseProgram, with the invariant checks of
# front_fuzz.cpp.
varnel_fuzz_harness(front varnel_front)
