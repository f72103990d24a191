# Windows i686: the deliverables as the client loads them; tested here under 32-bit Wine
# (in a prefix of its own, made with WINEARCH=win32).
set(MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# Floating point in SSE2 registers, as on x86-64 (and as the platform's own compilers
# build for x86 by default): x87's wider intermediates would make products such as
# 1000 x 0.6 truncate to 599 here and to 600 there.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine)
