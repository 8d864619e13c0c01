# varnel next to CPython, Lua 5.4 and OCaml bytecode on four small workloads
# (bench/compare_languages.py and bench/programs/; this target only launches
# the script, so that `make bench` writes its figure too). Needs python3 at
# run time; Lua, OCaml and valgrind are used where installed.
add_executable(compare_languages ${CMAKE_CURRENT_SOURCE_DIR}/script_launch.cpp)
target_compile_definitions(compare_languages PRIVATE
  LAUNCHED_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/compare_languages.py"
  VARNEL_BINARY="$<TARGET_FILE:varnel>")
add_dependencies(compare_languages varnel)
if(TARGET varnel-unfiltered)
  add_dependencies(compare_languages varnel-unfiltered)
endif()
