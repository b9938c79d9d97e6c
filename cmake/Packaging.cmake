# Packaging.cmake - binary packages with CPack, included at the end of the
# top-level CMakeLists.txt, after every install rule:
#
#   Linux    a Debian package (DEB) of everything `cmake --install` installs,
#            with its Depends computed by dpkg-shlibdeps; configure with an
#            install prefix of /usr (the deb preset) so that GNUInstallDirs
#            puts libraries in the multiarch directory. The add-ins are
#            plugins in a folder of their own below it, where ldconfig does
#            not look, so CPack writes no maintainer scripts.
#   Windows  a zip of the add-ins and addinhost.exe of both architectures,
#            x64/ and x86/, from the x86_64 build and the i686 build beside it
#            (ADDINS_WINDOWS_X86_BUILD_DIR), with README.txt and LICENSE.txt.
#
# Both name the project's version and carry its license.

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The chronal and halfturn authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "spreadsheet add-ins for dates (chronal) and ROT13 (halfturn)")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(ADDINS_PACKAGE_CONTACT "The chronal and halfturn authors <addins@example.org>" CACHE STRING
    "Maintainer of the packages, as Name <address>")
set(CPACK_PACKAGE_CONTACT ${ADDINS_PACKAGE_CONTACT})
set(ADDINS_COPYRIGHT_YEAR 2026)

get_property(packaged_addins GLOBAL PROPERTY ADDINS_ALL)

if(WIN32)
  # One folder per architecture: a host loads only DLLs of its own, and an
  # addinhost.exe checks only those.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(arch_dir x64)
  else()
    set(arch_dir x86)
  endif()
  set(zip_files ${packaged_addins})
  if(TARGET addinhost)
    list(APPEND zip_files addinhost)
  endif()
  # Only the zip asks for this component; `cmake --install` keeps its layout.
  install(TARGETS ${zip_files}
          LIBRARY DESTINATION ${arch_dir} COMPONENT windows_zip EXCLUDE_FROM_ALL
          RUNTIME DESTINATION ${arch_dir} COMPONENT windows_zip EXCLUDE_FROM_ALL)
  set(zip_text_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${zip_text_dir}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${zip_text_dir}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${zip_text_dir}/README.txt ${zip_text_dir}/LICENSE.txt DESTINATION .
          COMPONENT windows_zip EXCLUDE_FROM_ALL)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-windows)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};windows_zip;/")
  if(arch_dir STREQUAL "x64")
    set(ADDINS_WINDOWS_X86_BUILD_DIR ${PROJECT_SOURCE_DIR}/build-windows-x86 CACHE PATH
        "i686 build whose files go into x86/ of the zip")
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS
         "${ADDINS_WINDOWS_X86_BUILD_DIR};${PROJECT_NAME};windows_zip;/")
    set(ADDINS_ZIP_NEEDS ${ADDINS_WINDOWS_X86_BUILD_DIR})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/CPackOptions.cmake.in
                 ${CMAKE_CURRENT_BINARY_DIR}/CPackOptions.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackOptions.cmake)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT CMAKE_CROSSCOMPILING)
  # Native only: dpkg-shlibdeps computes Depends from the build machine's
  # own packages; a cross build packages as CPack's default archives.
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(ADDINS_PYTHON_MODULE)
    # The Python module is built for one minor version of Python 3.
    math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "python3 (>= 3.${Python3_VERSION_MINOR}), python3 (<< 3.${next_minor})")
  endif()
  # The extended description; CPack puts the summary above it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Two add-in libraries that a spreadsheet loads through a small C catalogue
protocol: chronal offers seven date functions on the host's date serials,
halfturn offers ROT13 on ISO 8859-1 text. The addinhost tool lists, calls
and checks any add-in of the protocol. The protocol header lets other
add-ins build against it. The Python module addin calls any add-in from
Python and writes Gnumeric plugins for it.")

  # What Debian asks of every package, under /usr/share/doc/<package>: the
  # license as a machine-readable copyright file, and a changelog.
  set(doc_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging/doc)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
  # The license text as a copyright file's field: indented, blank lines as " .".
  string(REGEX REPLACE "\n+$" "" license_text "${license_text}")
  string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
  string(REPLACE "\n" "\n " ADDINS_LICENSE_TEXT " ${license_text}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${doc_dir}/copyright @ONLY)
  # SOURCE_DATE_EPOCH, when set, makes the date reproducible.
  string(TIMESTAMP ADDINS_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${doc_dir}/changelog @ONLY)
  execute_process(COMMAND gzip -9nc INPUT_FILE ${doc_dir}/changelog
                  OUTPUT_FILE ${doc_dir}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${doc_dir}/copyright ${doc_dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
  if(TARGET addinhost)
    set(ADDIN_INSTALL_FULL_PLUGINDIR ${ADDIN_INSTALL_PLUGINDIR})
    cmake_path(ABSOLUTE_PATH ADDIN_INSTALL_FULL_PLUGINDIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX})
    configure_file(${PROJECT_SOURCE_DIR}/packaging/addinhost.1.in ${doc_dir}/addinhost.1 @ONLY)
    execute_process(COMMAND gzip -9nc INPUT_FILE ${doc_dir}/addinhost.1
                    OUTPUT_FILE ${doc_dir}/addinhost.1.gz COMMAND_ERROR_IS_FATAL ANY)
    install(FILES ${doc_dir}/addinhost.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

include(CPack)
