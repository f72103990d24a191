# GoogleTest and GMock: Debian's packages on Linux; built from Debian's sources with
# the cross compiler for the Windows target.
include(GoogleTest)
if(WIN32)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(library gtest gtest_main gmock)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()

# One call per test binary: discovery through the emulator when cross-compiling.
# Under Wine the test list is read when the tests run, once the prefix and the server
# are up, not at build time.
#   zentu_add_tests(<target> [THREADED <test source>...] [<test property> <value>]...)
# THREADED names the target's test sources that test threaded code (code that runs
# threads or keeps state that several threads reach, or a program that does): their
# tests carry the CTest label "threaded", by which the TSan lane picks its tests
# (ctest -L '^threaded$'). A source's tests are those of the suites that its TEST,
# TEST_F, TEST_P and TYPED_TEST lines name, read when ctest runs, so a test added to
# such a file is labelled without a new configure.
set(ZENTU_TEST_LABELS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_labels.cmake)
function(zentu_add_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "THREADED")
  set(test_list ${target}_TESTS)
  if(CMAKE_CROSSCOMPILING)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_LIST ${test_list}
                         PROPERTIES TIMEOUT 600 ${arg_UNPARSED_ARGUMENTS})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 TEST_LIST ${test_list}
                         PROPERTIES TIMEOUT 900 ${arg_UNPARSED_ARGUMENTS})
  endif()
  if(NOT arg_THREADED)
    return()
  endif()
  set(sources "")
  foreach(source IN LISTS arg_THREADED)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "zentu_add_tests(${target}): no threaded test source ${path}")
    endif()
    list(APPEND sources "${path}")
  endforeach()
  # Read after the discovered tests' own file, which sets the list of their names.
  set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(CONFIGURE OUTPUT ${labels_file} CONTENT [=[
set(zentu_label_tests "${@test_list@}")
set(zentu_label_sources [==[@sources@]==])
set(zentu_label "threaded")
include([==[@ZENTU_TEST_LABELS_SCRIPT@]==])
]=] @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
endfunction()
