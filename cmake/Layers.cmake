# The host libraries are layers, each on the ones before it only:
#   addin_host (load, describe, call) <- addin_isolation <- addin_check
# addin_check_layers() fails the configure if a layer links a later one;
# tests/layering_test.cmake fails if a layer's sources include a later one's
# headers, or the core includes JSON or process code.
set(ADDIN_LAYERS addin_host addin_isolation addin_check)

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
