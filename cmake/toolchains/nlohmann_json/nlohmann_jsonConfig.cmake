# nlohmann_json for cross builds: the build machine's header-only package
# (Debian's nlohmann-json3-dev), put on the include path without the rest of
# the build machine's /usr/include, whose C headers would shadow the target's.
if(NOT TARGET nlohmann_json::nlohmann_json)
  set(_nlohmann_json_include ${CMAKE_BINARY_DIR}/nlohmann_json-include)
  file(MAKE_DIRECTORY ${_nlohmann_json_include})
  file(CREATE_LINK /usr/include/nlohmann ${_nlohmann_json_include}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_nlohmann_json_include})
endif()
