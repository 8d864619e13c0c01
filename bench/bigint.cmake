# bigint_bench: the 384-bit integers next to GMP (needs Google Benchmark and
# libgmp; skipped when either is missing).
find_library(GMP_LIB gmp)
find_path(GMP_INCLUDE gmp.h)
if(benchmark_FOUND AND GMP_LIB AND GMP_INCLUDE)
  add_executable(bigint_bench ${CMAKE_CURRENT_SOURCE_DIR}/bigint_bench.cpp)
  target_include_directories(bigint_bench PRIVATE ${GMP_INCLUDE})
  target_link_libraries(bigint_bench PRIVATE varnel_bigint benchmark::benchmark ${GMP_LIB})
endif()
