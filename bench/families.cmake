# How evaluation scales with the program's shape: time and peak heap for the
# families of programs in families_bench.cpp, up to the 2048-byte limit or
# their stated iteration counts.
add_executable(families_bench ${CMAKE_CURRENT_SOURCE_DIR}/families_bench.cpp $<TARGET_OBJECTS:varnel_heap>)
target_link_libraries(families_bench PRIVATE varnel_pipeline)

# Random programs mixing those shapes with ordinary code, run through the
# interpreter binary (bench/mixed_families.py; this target only launches it,
# so that `make bench` writes its figure too). Needs python3 at run time.
add_executable(mixed_families ${CMAKE_CURRENT_SOURCE_DIR}/script_launch.cpp)
target_compile_definitions(mixed_families PRIVATE
  LAUNCHED_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/mixed_families.py"
  VARNEL_BINARY="$<TARGET_FILE:varnel>")
add_dependencies(mixed_families varnel)
