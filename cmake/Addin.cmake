# Addin.cmake - building add-ins; part of the installed addin package, so
# outside projects build theirs exactly as this project builds its own.
#
# addin_add_library(<name> SOURCES <file>... [EXPORTS <version-script>])
#
# Builds an add-in as a loadable module named the platform's usual way
# (lib<name>.so, <name>.dll) against addin::protocol, with hidden visibility
# so that only definitions marked ADDIN_EXPORT leave it, hardened (see
# addin_harden), and installs it to ADDIN_INSTALL_PLUGINDIR.
# EXPORTS, relative to the current source directory or absolute, names an ELF
# version script listing exactly the exports (`global: ...; local: *;`), which
# also hides what the C++ runtime would export; Windows exports the
# ADDIN_EXPORT definitions only, as every DLL does.
#
# Every add-in is recorded in the global property ADDINS_ALL, its version
# script in the target property ADDIN_EXPORTS_FILE, so that tests can iterate
# over them.
include_guard(GLOBAL)
include(GNUInstallDirs)

# Where add-ins install: plugins are loaded by path and nothing links against
# them, so on ELF platforms they keep out of the library directory, in a
# folder of their own below it (/usr/lib/<triplet>/addin); DLLs go to bin/,
# beside the programs that load them. addinhost finds add-ins there by name.
if(WIN32)
  set(ADDIN_INSTALL_PLUGINDIR ${CMAKE_INSTALL_BINDIR})
else()
  set(ADDIN_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/addin)
endif()

# AddinScratch for WebAssembly add-ins: beside this file when installed, in
# addin/ of the source tree.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/addin_scratch.c)
  set(ADDIN_SCRATCH_SOURCE ${CMAKE_CURRENT_LIST_DIR}/addin_scratch.c)
else()
  set(ADDIN_SCRATCH_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../addin/scratch.c)
endif()

function(addin_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "EXPORTS" "SOURCES")
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES)
    message(FATAL_ERROR "addin_add_library(${name} SOURCES <file>... [EXPORTS <version-script>])")
  endif()
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "wasm32")
    addin_add_wasm_module(${name} "${ARG_SOURCES}" "${ARG_EXPORTS}")
    return()
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE addin::protocol)
  set_target_properties(${name} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  addin_harden(${name})
  set_property(GLOBAL APPEND PROPERTY ADDINS_ALL ${name})
  if(ARG_EXPORTS)
    get_filename_component(exports "${ARG_EXPORTS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set_target_properties(${name} PROPERTIES ADDIN_EXPORTS_FILE "${exports}")
  endif()
  if(WIN32)
    set_target_properties(${name} PROPERTIES PREFIX "")
    if(MINGW)
      # The DLL stands alone: the GCC, C++ and thread runtimes are linked in.
      target_link_options(${name} PRIVATE -static)
    endif()
  elseif(NOT APPLE)
    if(ARG_EXPORTS)
      target_link_options(${name} PRIVATE "LINKER:--version-script=${exports}")
      set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${exports}")
    endif()
    target_link_options(${name} PRIVATE "LINKER:--as-needed")
    if(NOT ADDINS_SANITIZE)
      # Every symbol resolved at link time; with sanitizers their runtime
      # lives in the host executable instead.
      target_link_options(${name} PRIVATE "LINKER:--no-undefined")
    endif()
  endif()
  install(TARGETS ${name} LIBRARY DESTINATION ${ADDIN_INSTALL_PLUGINDIR}
                          RUNTIME DESTINATION ${ADDIN_INSTALL_PLUGINDIR})
endfunction()

# addin_harden(<target>)
#
# The usual distribution hardening for ELF platforms: stack protector,
# fortified libc calls, read-only relocations resolved at load time, and a
# stack that is not executable. _FORTIFY_SOURCE needs optimisation and gets
# in the way of the sanitizers' own checks, so only optimised builds without
# sanitizers have it.
function(addin_harden target)
  if(WIN32 OR APPLE OR NOT (CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
                           OR CMAKE_C_COMPILER_ID MATCHES "GNU|Clang"))
    return()
  endif()
  target_compile_options(${target} PRIVATE -fstack-protector-strong)
  if(NOT ADDINS_SANITIZE)
    target_compile_options(${target} PRIVATE
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  target_link_options(${target} PRIVATE
    "LINKER:-z,relro" "LINKER:-z,now" "LINKER:-z,noexecstack")
endfunction()

# addin_add_wasm_module(<name> <sources> <version-script or "">)
#
# With the wasm32-wasi toolchain (cmake/toolchains/wasm32-wasi.cmake), the
# add-in becomes <name>.wasm, a reactor module: no main and no start
# function, its memory exported, and exactly the names of the version
# script's global: list exported, plus AddinScratch (see addin.h). Without a
# version script every ADDIN_EXPORT definition is exported, and so is any
# function of the C library the add-in links that is not hidden. The module
# is stripped after wasm-opt has run: its target features tell wasm-opt that
# SIMD128 is allowed.
function(addin_add_wasm_module name sources exports)
  add_executable(${name} ${sources} ${ADDIN_SCRATCH_SOURCE})
  # Compiled as C++, which every add-in project enables; addin.h gives it C linkage.
  set_source_files_properties(${ADDIN_SCRATCH_SOURCE} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                              PROPERTIES LANGUAGE CXX)
  target_link_libraries(${name} PRIVATE addin::protocol)
  set_target_properties(${name} PROPERTIES
    SUFFIX .wasm
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE -nostartfiles "LINKER:--no-entry" "LINKER:--export=AddinScratch")
  if(exports)
    get_filename_component(exports "${exports}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set_target_properties(${name} PROPERTIES ADDIN_EXPORTS_FILE "${exports}")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${exports}")
    file(STRINGS "${exports}" lines)
    set(in_global FALSE)
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*global:")
        set(in_global TRUE)
      elseif(line MATCHES "^[ \t]*local:")
        set(in_global FALSE)
      elseif(in_global AND line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*;")
        target_link_options(${name} PRIVATE "LINKER:--export=${CMAKE_MATCH_1}")
      endif()
    endforeach()
  else()
    target_link_options(${name} PRIVATE "LINKER:--export-dynamic")
  endif()
  find_program(ADDIN_WASM_STRIP wasm-strip)
  if(NOT ADDIN_WASM_STRIP)
    message(FATAL_ERROR "wasm-strip not found. On Debian 12, install it with\n  apt-get install wabt")
  endif()
  add_custom_command(TARGET ${name} POST_BUILD COMMAND ${ADDIN_WASM_STRIP} $<TARGET_FILE:${name}>
                     VERBATIM)
  set_property(GLOBAL APPEND PROPERTY ADDINS_ALL ${name})
  install(TARGETS ${name} RUNTIME DESTINATION ${ADDIN_INSTALL_PLUGINDIR})
endfunction()
