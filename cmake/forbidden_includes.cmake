# zentu_forbid_includes(<target> <folder>...): a source of the target that includes a
# header of one of the folders (relative to the project root) fails to compile, with an
# error naming the header. Each header of those folders gets a stand-in that is only
# an #error, in an include folder searched before the project root by this target alone;
# the headers are globbed again at every build, so a new one is covered too.
function(zentu_forbid_includes target)
  set(guards ${CMAKE_BINARY_DIR}/include-guards/${target})
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    foreach(header IN LISTS headers)
      file(CONFIGURE OUTPUT ${guards}/${header}
           CONTENT "#error \"${target} may not include ${header}: the layers of update/ point one way\"\n")
    endforeach()
  endforeach()
  target_include_directories(${target} BEFORE PRIVATE ${guards})
endfunction()
