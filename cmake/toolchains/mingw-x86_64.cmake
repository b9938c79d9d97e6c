# Cross-build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64);
# test programs run under wine (wine64), through wine-run. Without wine they
# are built but not run, unless ADDINS_WINE64 is ON (the windows-x64 preset):
# then a missing wine stops the configure.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLET x86_64-w64-mingw32)
set(MINGW_DEBIAN_PACKAGE g++-mingw-w64-x86-64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

find_program(WINE_PROGRAM wine)
if(ADDINS_WINE64 AND NOT WINE_PROGRAM)
  message(FATAL_ERROR "64-bit Wine not found. On Debian 12, install it with\n"
                      "  apt-get install wine wine64")
endif()
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
endif()
