# Runs one zelscript file against the engine under a fresh registry and compares what it prints on each
# stream, and its exit status, with the expected file.
file(REMOVE ${REGISTRY})
set(ENV{ZEL_REGISTRY} ${REGISTRY})
execute_process(COMMAND ${ZELSCRIPT} --register ${MODULE} ${SCRIPT}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
file(REMOVE ${REGISTRY})
set(got "${out}--- stderr\n${err}--- exit ${rc}\n")
file(READ ${EXPECTED} expected)
if(NOT got STREQUAL expected)
  message(FATAL_ERROR "output of ${SCRIPT} differs from ${EXPECTED}:\n${got}")
endif()
