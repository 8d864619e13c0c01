# front_bench: parse time, steps and heap for worst-shaped 2048-byte programs.
# Links the accounted heap so that the peak heap of a parse is measured.
add_executable(front_bench ${CMAKE_CURRENT_SOURCE_DIR}/front_bench.cpp $<TARGET_OBJECTS:varnel_heap>)
target_link_libraries(front_bench PRIVATE varnel_front)
# GCC 12 reports -Wrestrict for plain std::string building (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(front_bench PRIVATE -Wno-restrict)
endif()
