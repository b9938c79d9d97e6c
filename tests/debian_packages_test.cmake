# The configure and ./workflow agree on Debian packages:
# - configured without each outside package in turn, the configure stops and
#   names the Debian package, and every workflow preset that needs that
#   dependency lists the package in cmake/debian-packages.txt;
# - the demo configures without the test and benchmark packages;
# - every package that a configure message anywhere under cmake/ names is
#   listed for some workflow.
#
#   cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch folder> -DGENERATOR=<generator>
#         -DCXX=<compiler> -DC=<compiler> -P debian_packages_test.cmake

cmake_minimum_required(VERSION 3.25)

foreach(var SOURCE_DIR WORK_DIR GENERATOR CXX C)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "debian_packages_test: ${var} is not set")
  endif()
endforeach()

set(failures "")

# The list: "<preset>: <package>...", one line each.
file(STRINGS ${SOURCE_DIR}/cmake/debian-packages.txt lines REGEX "^[a-z0-9-]+:")
set(all_packages "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([a-z0-9-]+):(.*)$" _ "${line}")
  set(preset ${CMAKE_MATCH_1})
  separate_arguments(packages_${preset} UNIX_COMMAND "${CMAKE_MATCH_2}")
  list(APPEND all_packages ${packages_${preset}})
endforeach()

# configure(<name> <expected result: 0 or 1> <output variable> <cache option>...)
function(configure name expect_failure output)
  set(dir ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${dir})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${dir} -G ${GENERATOR}
            -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${C} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REMOVE_RECURSE ${dir})
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if((rc EQUAL 0) EQUAL expect_failure)
    set(failures "${failures}\n${name}: configure ended with ${rc}:\n${out}${err}" PARENT_SCOPE)
  endif()
  set(${output} "${err}" PARENT_SCOPE)
endfunction()

# <package name in find_package>  <Debian packages the message names>  <presets that need them>
set(cases
    "nlohmann_json|nlohmann-json3-dev|demo,test,clang,asan,fuzz,windows-x64,windows-x86"
    "GTest|libgtest-dev,libgmock-dev|test,clang,asan,fuzz"
    "benchmark|libbenchmark-dev|test,clang,asan")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 dependency)
  list(GET fields 1 debs)
  list(GET fields 2 presets)
  string(REPLACE "," ";" debs "${debs}")
  string(REPLACE "," ";" presets "${presets}")
  configure(without_${dependency} 1 err -DADDINS_BUILD_TESTS=ON -DADDINS_BUILD_BENCHMARKS=ON
            -DCMAKE_DISABLE_FIND_PACKAGE_${dependency}=ON)
  foreach(deb IN LISTS debs)
    if(NOT err MATCHES "apt-get install [^\n]*${deb}")
      string(APPEND failures "\nwithout ${dependency}: the configure does not name ${deb}:\n${err}")
    endif()
    foreach(preset IN LISTS presets)
      if(NOT deb IN_LIST packages_${preset})
        string(APPEND failures "\n${deb} missing from the \"${preset}\" line of debian-packages.txt")
      endif()
    endforeach()
  endforeach()
endforeach()

# The demo needs neither tests nor benchmarks.
configure(demo_without_tests 0 err -DADDINS_BUILD_TESTS=OFF -DADDINS_BUILD_BENCHMARKS=OFF
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)

# Every package named by a message of the build, cross builds included.
file(GLOB_RECURSE sources ${SOURCE_DIR}/cmake/*.cmake)
foreach(source IN LISTS sources)
  file(READ ${source} text)
  string(REGEX MATCHALL
         "apt-get install [^\"]*|addins_missing\\(\"[^\"]*\"[^)]*\\)|MINGW_DEBIAN_PACKAGE [^)$]*"
         named "${text}")
  foreach(message IN LISTS named)
    string(REGEX REPLACE
           "^apt-get install |^addins_missing\\(\"[^\"]*\"|^MINGW_DEBIAN_PACKAGE|HOW .*|\\)$" ""
           message "${message}")
    separate_arguments(debs UNIX_COMMAND "${message}")
    foreach(deb IN LISTS debs)
      if(NOT deb MATCHES "^\\$" AND NOT deb IN_LIST all_packages)
        string(APPEND failures "\n${source} names ${deb}, which debian-packages.txt does not list")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
