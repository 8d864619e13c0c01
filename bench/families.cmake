# How evaluation scales with the program's shape: time and peak heap for the
# families of programs in families_bench.cpp, up to the 2048-byte limit.
add_executable(families_bench ${CMAKE_CURRENT_SOURCE_DIR}/families_bench.cpp $<TARGET_OBJECTS:varnel_heap>)
target_link_libraries(families_bench PRIVATE varnel_pipeline)
