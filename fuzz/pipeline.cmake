# The whole-pipeline harness (parse, check, evaluate under the work budget).
# With VARNEL_FUZZ (a clang build made by `make fuzz`) it is a libFuzzer
# target; in every build it is also linked with the plain replay main and the
# corpus it has grown is replayed as a test.
option(VARNEL_FUZZ "Build the libFuzzer harnesses (clang only)" OFF)
if(VARNEL_FUZZ)
  add_executable(pipeline_fuzz pipeline_fuzz.cpp)
  target_link_libraries(pipeline_fuzz PRIVATE varnel_driver)
  target_compile_options(pipeline_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(pipeline_fuzz PRIVATE -fsanitize=fuzzer)
endif()
add_executable(pipeline_replay pipeline_fuzz.cpp replay_main.cpp)
target_link_libraries(pipeline_replay PRIVATE varnel_driver)
add_test(NAME fuzz_pipeline_corpus
         COMMAND pipeline_replay ${CMAKE_CURRENT_SOURCE_DIR}/corpus/pipeline)
