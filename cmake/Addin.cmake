# add_addin(<name> EXPORTS <version-script> SOURCES <file>...)
#
# Builds an add-in as a loadable module named the platform's usual way
# (lib<name>.so, <name>.dll) that exports exactly the symbols in its version
# script, compiles against the protocol header only, is hardened (see
# addin_harden) and installs to lib/. Every add-in is recorded in the global
# property ADDINS_ALL, so tests, benchmarks and fuzzers can iterate over them.
function(add_addin name)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  # For tests that compare a built library's exports with its export list.
  set_target_properties(${name} PROPERTIES
    ADDIN_EXPORTS_FILE "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_EXPORTS}")
  target_link_libraries(${name} PRIVATE addin_protocol)
  addin_harden(${name})
  set_property(GLOBAL APPEND PROPERTY ADDINS_ALL ${name})
  if(WIN32)
    set_target_properties(${name} PROPERTIES PREFIX "")
  elseif(ARG_EXPORTS)
    target_link_options(${name} PRIVATE
      "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/${ARG_EXPORTS}"
      "LINKER:--as-needed")
    if(NOT ADDINS_SANITIZE)
      # The sanitizer runtime lives in the host executable.
      target_link_options(${name} PRIVATE "LINKER:--no-undefined")
    endif()
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
                 "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_EXPORTS}")
  endif()
  install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
                          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# addin_harden(<target>)
#
# The usual distribution hardening for ELF platforms: stack protector,
# fortified libc calls, read-only relocations resolved at load time, and a
# stack that is not executable. _FORTIFY_SOURCE needs optimisation and gets
# in the way of the sanitizers' own checks, so Debug and sanitizer builds go
# without it.
function(addin_harden target)
  if(WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
  endif()
  target_compile_options(${target} PRIVATE -fstack-protector-strong)
  if(NOT ADDINS_SANITIZE)
    target_compile_options(${target} PRIVATE
      "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
  target_link_options(${target} PRIVATE
    "LINKER:-z,relro" "LINKER:-z,now" "LINKER:-z,noexecstack")
endfunction()
