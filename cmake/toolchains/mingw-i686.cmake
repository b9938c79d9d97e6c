# Cross-build for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686).
# With ADDINS_WINE32 ON (the windows-x86 preset) test programs run under
# 32-bit Wine, through wine-run; it needs wine32, an i386 multiarch package.
# Without it the tests are built, and the table checks run, but no program.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_TRIPLET i686-w64-mingw32)
set(MINGW_DEBIAN_PACKAGE g++-mingw-w64-i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

if(ADDINS_WINE32)
  # Debian's wine command runs 32-bit programs with the loader of wine32;
  # without it, with wine64 only, none runs.
  find_program(WINE_PROGRAM wine)
  if(NOT WINE_PROGRAM OR (EXISTS /usr/lib/wine/wine64 AND NOT EXISTS /usr/lib/wine/wine))
    message(FATAL_ERROR "32-bit Wine not found. On Debian 12, install it with\n"
                        "  dpkg --add-architecture i386 && apt-get update\n"
                        "  apt-get install wine wine32:i386")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
endif()
