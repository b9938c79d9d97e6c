# The host libraries are layers, each on the ones before it only:
#   addin_host (load, describe, call) <- addin_isolation <- addin_check
# addin_check_layers() fails the configure if a layer links a later one;
# tests/layering_test.cmake fails if a layer's sources include a later one's
# headers, or the core includes JSON or process code.
set(ADDIN_LAYERS addin_host addin_isolation addin_check)

# addin_add_layer(<name> SOURCES <file>... LINKS <target>...): the static
# library addin_<name>, alias and exported name addin::<name>, with its
# headers in include/addin/<name>/ installed as addin/<name>/. LINKS are
# public; nlohmann_json comes along where it is installed (JSON=ON).
function(addin_add_layer name)
  cmake_parse_arguments(ARG "JSON" "" "SOURCES;LINKS" ${ARGN})
  set(target addin_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  add_library(addin::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  if(ARG_JSON)
    find_package(nlohmann_json 3 REQUIRED)
    target_link_libraries(${target} PUBLIC
      $<BUILD_INTERFACE:nlohmann_json::nlohmann_json>
      $<INSTALL_INTERFACE:$<TARGET_NAME_IF_EXISTS:nlohmann_json::nlohmann_json>>)
  endif()
  install(TARGETS ${target} EXPORT addinTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY include/addin/${name} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/addin)
endfunction()

function(addin_check_layers)
  set(later ${ADDIN_LAYERS})
  foreach(layer IN LISTS ADDIN_LAYERS)
    list(REMOVE_ITEM later ${layer})
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${layer} ${property})
      foreach(link IN LISTS links)
        foreach(forbidden IN LISTS later)
          if(link MATCHES "(^|[^a-z_])${forbidden}($|[^a-z_])")
            message(FATAL_ERROR "${layer} links ${link}: a layer builds on the ones before "
                                "it only (${ADDIN_LAYERS})")
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
endfunction()
