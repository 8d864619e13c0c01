# The cost of running both sides of every secret condition: a table of time,
# peak heap and bytes per path for k sequential secret `if`s.
add_executable(paths_bench ${CMAKE_CURRENT_SOURCE_DIR}/paths_bench.cpp $<TARGET_OBJECTS:varnel_heap>)
target_link_libraries(paths_bench PRIVATE varnel_pipeline)
