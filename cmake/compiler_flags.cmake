# Warnings everywhere; errors when CI asks for them.
add_compile_options(-Wall -Wextra)
# GCC 12 reports -Wrestrict and -Wstringop-overflow false positives inside
# std::string at -O2/-O3 (GCC bug 105329); they would fail release builds on valid code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict -Wno-stringop-overflow)
endif()
if(ZENTU_WERROR)
  add_compile_options(-Werror)
endif()

if(ZENTU_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ZENTU_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT ZENTU_SANITIZE STREQUAL "")
  message(FATAL_ERROR "Unknown ZENTU_SANITIZE value: ${ZENTU_SANITIZE}")
endif()

if(WIN32)
  # The Win32 headers without the rarely used parts; wide-character APIs throughout.
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)
  # i686: floating point in SSE2 registers, as the toolchain sets it; its initial flags
  # reach only a fresh cache, and a build folder configured before them would stay on
  # x87, whose wider intermediates round differently from the x86-64 build.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT MSVC)
    add_compile_options(-msse2 -mfpmath=sse)
  endif()
endif()
