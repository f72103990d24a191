# Fails unless the shared library's defined dynamic symbols are exactly CreateObj and
# CreateObjEx. Usage: cmake -DNM=<nm> -DLIBRARY=<tessel.so> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only --format=just-symbols ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(STRIP "${symbols}" symbols)
string(REPLACE "\n" ";" symbols "${symbols}")
list(SORT symbols)
if(NOT symbols STREQUAL "CreateObj;CreateObjEx")
  list(LENGTH symbols count)
  message(FATAL_ERROR "${LIBRARY} exports ${count} symbols, not only CreateObj and CreateObjEx: ${symbols}")
endif()
message(STATUS "${LIBRARY} exports CreateObj and CreateObjEx only")
