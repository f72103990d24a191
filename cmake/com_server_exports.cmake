# zentu_com_server_exports(target): the four exports of an in-process COM server leave
# the library, and nothing else does.
# Windows: a .def that names each export's own symbol, decorated as __stdcall on i686
# (DllGetClassObject@12, the others @0). An undecorated name alone would be matched by
# any import library that exports the same name (WINTRUST.dll does), and the export
# would become a jump into that DLL. Elsewhere: a version script.
function(zentu_com_server_exports target)
  set(names DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}-exports)
  if(WIN32)
    set(content "LIBRARY \"${target}.dll\"\nEXPORTS\n")
    foreach(name IN LISTS names)
      set(symbol ${name})
      if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        if(name STREQUAL "DllGetClassObject")
          string(APPEND symbol "@12")
        else()
          string(APPEND symbol "@0")
        endif()
      endif()
      string(APPEND content "  ${name} = ${symbol} PRIVATE\n")
    endforeach()
    file(CONFIGURE OUTPUT ${file}.def CONTENT "${content}" @ONLY)
    target_sources(${target} PRIVATE ${file}.def)
  else()
    list(JOIN names ";\n    " global)
    file(CONFIGURE OUTPUT ${file}.map CONTENT "{\n  global:\n    ${global};\n  local:\n    *;\n};\n" @ONLY)
    target_link_options(${target} PRIVATE -Wl,--version-script=${file}.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${file}.map)
    if(ZENTU_BUILD_TESTS)
      add_test(NAME ${target}Exports.OnlyTheFourEntries
               COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLIBRARY=$<TARGET_FILE:${target}> "-DEXPORTS=${names}"
                       -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
    endif()
  endif()
endfunction()
