# Fails if any of OBJECTS ('|'-separated object files or archives) contains a
# division instruction: integer (div, idiv), SSE/AVX (divss, divsd, divps,
# divpd, vdiv..) or x87 (fdiv, fidiv, ..); or a bit scan (bsr, bsf), whose
# time on some processors depends on the operand and whose result for zero
# is left undefined. Also fails if a file disassembles to nothing that looks
# like the integer library, so the check cannot pass vacuously.
string(REPLACE "|" ";" objects "${OBJECTS}")
foreach(obj IN LISTS objects)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${obj}
                  OUTPUT_VARIABLE asm RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${obj}")
  endif()
  if(NOT asm MATCHES "bigint_")
    message(FATAL_ERROR "${obj}: no bigint code found in the disassembly")
  endif()
  string(REGEX MATCHALL "\t[vf]?i?div[a-z]* [^\n]*" hits "${asm}")
  if(hits)
    message(FATAL_ERROR "${obj}: division instructions: ${hits}")
  endif()
  string(REGEX MATCHALL "\tbs[rf][a-z]* [^\n]*" hits "${asm}")
  if(hits)
    message(FATAL_ERROR "${obj}: bit scan instructions: ${hits}")
  endif()
  message(STATUS "${obj}: no division or bit scan instructions")
endforeach()
