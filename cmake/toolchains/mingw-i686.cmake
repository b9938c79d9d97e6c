# Cross-build for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686).
# No emulator by default: running 32-bit programs needs 32-bit Wine, which is
# optional; pass -DCMAKE_CROSSCOMPILING_EMULATOR=wine where it is installed.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
