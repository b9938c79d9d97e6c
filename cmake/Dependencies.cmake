# Every outside package the build uses, looked up once, before any target:
# a missing one stops the configure with the Debian package that provides it.
# cmake/debian-packages.txt lists the same packages per workflow preset, and
# tests/debian_packages_test.cmake checks that the two agree.

# addins_missing(<what> <Debian package>... [HOW <alternative>])
function(addins_missing what)
  cmake_parse_arguments(ARG "" "HOW" "" ${ARGN})
  list(JOIN ARG_UNPARSED_ARGUMENTS " " packages)
  set(how "")
  if(ARG_HOW)
    set(how ", or ${ARG_HOW}")
  endif()
  message(FATAL_ERROR "${what} not found. On Debian 12, install it with\n"
                      "  apt-get install ${packages}\n"
                      "or run ./workflow <preset> as root, which installs what the preset needs"
                      "${how}.")
endfunction()

# The host tool reads and writes JSON.
find_package(nlohmann_json 3 QUIET)
if(NOT nlohmann_json_FOUND)
  addins_missing("nlohmann_json 3 (JSON for Modern C++)" nlohmann-json3-dev)
endif()

if(ADDINS_BUILD_TESTS)
  if(CMAKE_CROSSCOMPILING)
    # No GoogleTest binaries exist for the target: tests/ builds it from the
    # sources of Debian's googletest package.
    set(ADDINS_GOOGLETEST_SOURCE_DIR /usr/src/googletest/googletest CACHE PATH
        "GoogleTest sources, built for cross builds")
    if(NOT EXISTS ${ADDINS_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
      addins_missing("GoogleTest sources (${ADDINS_GOOGLETEST_SOURCE_DIR})" googletest
                     HOW "configure with -DADDINS_BUILD_TESTS=OFF")
    endif()
  else()
    find_package(GTest QUIET)
    if(NOT TARGET GTest::gtest_main OR NOT TARGET GTest::gmock)
      addins_missing("GoogleTest and GoogleMock" libgtest-dev libgmock-dev
                     HOW "configure with -DADDINS_BUILD_TESTS=OFF")
    endif()
  endif()
endif()

# A cross build finds no Google Benchmark for its target; bench/ then builds
# only its clock-only kernel ratios.
if(ADDINS_BUILD_BENCHMARKS AND NOT CMAKE_CROSSCOMPILING)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    addins_missing("Google Benchmark" libbenchmark-dev
                   HOW "configure with -DADDINS_BUILD_BENCHMARKS=OFF")
  endif()
endif()

# The Python module, for the Python of the system's packages (whose numpy,
# pandas and Gnumeric loader it meets), built only when pybind11 and Python's
# headers are there. Not for cross builds, and not instrumented: a sanitizer
# runtime cannot load into a stock interpreter.
set(ADDINS_PYTHON_MODULE OFF)
if(NOT CMAKE_CROSSCOMPILING AND NOT ADDINS_SANITIZE AND NOT ADDINS_FUZZ)
  find_program(ADDINS_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(ADDINS_SYSTEM_PYTHON AND NOT Python3_EXECUTABLE)
    set(Python3_EXECUTABLE ${ADDINS_SYSTEM_PYTHON})
  endif()
  find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
  if(Python3_FOUND)
    find_package(pybind11 CONFIG QUIET)
  endif()
  if(Python3_FOUND AND pybind11_FOUND)
    set(ADDINS_PYTHON_MODULE ON)
  else()
    message(STATUS "The Python module is not built: it needs pybind11 and Python's headers "
                   "(apt-get install pybind11-dev python3-dev)")
  endif()
endif()
