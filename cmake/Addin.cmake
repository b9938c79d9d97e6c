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

function(addin_add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "EXPORTS" "SOURCES")
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_SOURCES)
    message(FATAL_ERROR "addin_add_library(${name} SOURCES <file>... [EXPORTS <version-script>])")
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
