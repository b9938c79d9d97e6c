# add_addin(<name> EXPORTS <version-script> SOURCES <file>...)
#
# Builds an add-in as a loadable module named the platform's usual way
# (lib<name>.so, <name>.dll) that exports exactly the symbols in its version
# script, compiles against the protocol header only and installs to lib/.
function(add_addin name)
  cmake_parse_arguments(ARG "" "EXPORTS" "SOURCES" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  # Tests find every add-in and its export list here.
  set_property(GLOBAL APPEND PROPERTY ADDINS ${name})
  set_target_properties(${name} PROPERTIES
    ADDIN_EXPORTS_FILE "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_EXPORTS}")
  target_link_libraries(${name} PRIVATE addin_protocol)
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
