# Shared part of the MinGW-w64 toolchain files; expects MINGW_TRIPLET and
# MINGW_DEBIAN_PACKAGE, the package that provides its compilers.
set(CMAKE_SYSTEM_NAME Windows)

# The posix-threads variant: its libstdc++ has std::mutex and std::thread,
# which GoogleTest needs on Windows. Its winpthread is linked in statically
# like the other runtimes (see the top-level CMakeLists.txt).
find_program(MINGW_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
if(NOT MINGW_CXX_COMPILER)
  message(FATAL_ERROR "${MINGW_TRIPLET}-g++-posix not found. On Debian 12, install it with\n"
                      "  apt-get install ${MINGW_DEBIAN_PACKAGE}")
endif()
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

# Headers and libraries come from the MinGW-w64 sysroot, programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The build machine's header-only nlohmann_json serves every target.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/nlohmann_json CACHE PATH "nlohmann_json package")
