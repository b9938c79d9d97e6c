# The version of the build machine's package; none without it, so that the
# configure names the package to install.
set(_nlohmann_json_version_file /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
if(EXISTS ${_nlohmann_json_version_file})
  include(${_nlohmann_json_version_file})
else()
  set(PACKAGE_VERSION_UNSUITABLE TRUE)
endif()
