# Fails unless the shared library's defined dynamic symbols are exactly EXPORTS.
# Usage: cmake -DNM=<nm> -DLIBRARY=<library> "-DEXPORTS=A;B" -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only --format=just-symbols ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(STRIP "${symbols}" symbols)
string(REPLACE "\n" ";" symbols "${symbols}")
list(SORT symbols)
set(wanted ${EXPORTS})
list(SORT wanted)
if(NOT symbols STREQUAL wanted)
  list(LENGTH symbols count)
  message(FATAL_ERROR "${LIBRARY} exports ${count} symbols, not only ${wanted}: ${symbols}")
endif()
message(STATUS "${LIBRARY} exports only ${wanted}")
