# Compiles through ccache when it is installed: the same sources are built under several
# presets and in several checkouts, and a clean clone then reuses what another one built.
# Paths below the source folder are hashed relative to it, so checkouts share entries.
option(ZENTU_CCACHE "Compile through ccache when it is installed" ON)
if(ZENTU_CCACHE)
  find_program(ZENTU_CCACHE_PROGRAM ccache)
  if(ZENTU_CCACHE_PROGRAM)
    set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
                 ${ZENTU_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  endif()
endif()
