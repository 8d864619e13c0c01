# bigint_bench: the 384-bit integers next to GMP (needs Google Benchmark and
# libgmp; skipped when either is missing).
find_package(GMP)
if(benchmark_FOUND AND GMP_FOUND)
  add_executable(bigint_bench ${CMAKE_CURRENT_SOURCE_DIR}/bigint_bench.cpp)
  target_link_libraries(bigint_bench PRIVATE varnel_bigint benchmark::benchmark GMP::gmp)
else()
  message(STATUS "Google Benchmark (libbenchmark-dev) or GMP (libgmp-dev) not found: bigint_bench is not built")
endif()
