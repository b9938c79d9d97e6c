# Wasm.cmake - the wasm32 build, included by the top-level CMakeLists.txt in
# place of everything native: the add-ins and examples/greeting as reactor
# modules through addin_add_library, as any author builds theirs, and a test
# of each module's exports, imports and size in Node (which runs the host
# side: the modules cannot run tests of their own).
find_program(ADDIN_WASM_OPT wasm-opt)
if(NOT ADDIN_WASM_OPT)
  message(FATAL_ERROR "wasm-opt not found, which clang runs on optimised links. On Debian 12, install it with\n"
                      "  apt-get install binaryen")
endif()

add_subdirectory(addin)
add_subdirectory(chronal)
add_subdirectory(halfturn)
addin_add_library(greeting SOURCES examples/greeting/greeting.cpp EXPORTS examples/greeting/greeting.map)

if(ADDINS_BUILD_TESTS)
  # Fixtures for the JavaScript package's tests (js/test/), as modules.
  addin_add_library(fixture_good SOURCES tests/fixtures/good.cpp)
  addin_add_library(fixture_wasm_growing SOURCES tests/fixtures/wasm_growing.cpp)
  find_program(ADDINS_NODE node)
  if(NOT ADDINS_NODE)
    message(FATAL_ERROR "node not found, which runs the tests of the modules. On Debian 12, install it with\n"
                        "  apt-get install nodejs")
  endif()
  enable_testing()
  foreach(module chronal halfturn greeting)
    add_test(NAME wasm_exports_${module}
             COMMAND ${ADDINS_NODE} ${PROJECT_SOURCE_DIR}/tests/wasm_exports_test.mjs
                     $<TARGET_FILE:${module}> $<TARGET_PROPERTY:${module},ADDIN_EXPORTS_FILE>)
  endforeach()
endif()
