# dudect: Welch's t-test on in-process timings of the integer operations and
# of whole programs, fixed versus random secret inputs. A tool to run and
# quote (bench/run_all.sh does not run it: it takes minutes), not a test.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  add_executable(dudect ${CMAKE_CURRENT_SOURCE_DIR}/dudect.cpp)
  target_link_libraries(dudect PRIVATE varnel_pipeline varnel_bigint)
endif()
