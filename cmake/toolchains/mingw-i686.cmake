# Windows i686: the deliverables as the client loads them (built and linked here).
set(MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
