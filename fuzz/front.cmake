# The front-end harness (parseProgram, with the invariant checks of
# front_fuzz.cpp). With VARNEL_FUZZ (a clang build: `make fuzz-front`) it is a
# libFuzzer target; in every build it is also linked with the plain replay
# main, and its seed corpus is replayed as a test.
option(VARNEL_FUZZ "Build the libFuzzer harnesses (clang only)" OFF)
if(VARNEL_FUZZ)
  add_executable(front_fuzz front_fuzz.cpp)
  target_link_libraries(front_fuzz PRIVATE varnel_front)
  target_compile_options(front_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(front_fuzz PRIVATE -fsanitize=fuzzer)
endif()
add_executable(front_replay front_fuzz.cpp replay_main.cpp)
target_link_libraries(front_replay PRIVATE varnel_front)
add_test(NAME fuzz_front_corpus COMMAND front_replay ${CMAKE_CURRENT_SOURCE_DIR}/corpus/front)
