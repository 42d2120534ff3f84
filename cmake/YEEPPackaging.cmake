# SPDX-License-Identifier: MIT
# Debian packages, made by `cpack -G DEB` in a build directory: libygittags0
# (the runtime component: the shared library and its SONAME link) and
# libygittags-dev (the development component: headers, the unversioned link,
# the CMake package and the pkg-config file), which needs exactly the runtime
# of its own version.
set(CPACK_PACKAGE_NAME yeep)
set(CPACK_PACKAGE_VENDOR "The YEEP authors")
# Each package's description names its own synopsis: with CPack's default
# summary, CPack puts no other first line in front of it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_STRIP_FILES ON)

set(YEEP_DEBIAN_MAINTAINER "The YEEP authors <yeep@example.org>" CACHE STRING
  "Maintainer named in the Debian packages")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${YEEP_DEBIAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

# Each package's own documentation folder: the copyright file (the license, in
# Debian's format) and the Debian changelog, written here; only the packages
# and installs of their component hold them.
set(debian_docs "${PROJECT_BINARY_DIR}/debian")
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" ignored "${license}")
set(holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" license_text "${license}")
string(STRIP "${license_text}" license_text)
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REGEX REPLACE "\n" "\n " license_text "${license_text}")
file(CONFIGURE OUTPUT "${debian_docs}/copyright" CONTENT "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${holder}
License: MIT
 ${license_text}
")
# The changelog's date is the release's, so that the same release gives the
# same packages.
set(YEEP_RELEASE_DATE "Sun, 20 Dec 2026 12:00:00 +0000" CACHE STRING
  "Date of the release, as the Debian changelog writes it")
file(CONFIGURE OUTPUT "${debian_docs}/changelog" CONTENT "\
yeep (${version}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}; see CHANGELOG.md.

 -- ${YEEP_DEBIAN_MAINTAINER}  ${YEEP_RELEASE_DATE}
")
find_program(YEEP_GZIP gzip)
if(YEEP_GZIP)
  execute_process(COMMAND "${YEEP_GZIP}" -9nc INPUT_FILE "${debian_docs}/changelog"
    OUTPUT_FILE "${debian_docs}/changelog.Debian.gz")
endif()
foreach(component runtime development)
  if(component STREQUAL "runtime")
    set(package "libygittags${PROJECT_VERSION_MAJOR}")
  else()
    set(package libygittags-dev)
  endif()
  install(FILES "${debian_docs}/copyright" "${debian_docs}/changelog.Debian.gz"
    DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}" COMPONENT ${component}
    EXCLUDE_FROM_ALL)
endforeach()
install(FILES README.md DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/libygittags-dev"
  COMPONENT development EXCLUDE_FROM_ALL)
# Packages made outside Debian's archive close no bug of Debian's when first
# uploaded.
foreach(package "libygittags${PROJECT_VERSION_MAJOR}" libygittags-dev)
  file(CONFIGURE OUTPUT "${debian_docs}/overrides/${package}"
    CONTENT "${package}: initial-upload-closes-no-bugs\n")
endforeach()
install(FILES "${debian_docs}/overrides/libygittags${PROJECT_VERSION_MAJOR}"
  DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides" COMPONENT runtime EXCLUDE_FROM_ALL)
install(FILES "${debian_docs}/overrides/libygittags-dev"
  DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides" COMPONENT development EXCLUDE_FROM_ALL)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "libygittags${PROJECT_VERSION_MAJOR}")
# Both packages are Multi-Arch: same, their files under the architecture's own
# library folder. CPack before 3.31 has no setting for the field: it follows
# the section, on a line of its own.
set(multiarch "\nMulti-Arch: same")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION "libs${multiarch}")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "C++ library of a source repository's tags, by date
libYGITTags holds the tags of the git repository it was built from, each
with its date, and hands them to programs as a table ordered by date.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# Packages built against it need this upstream version or a later one of the
# same SONAME: its shlibs file says so.
file(CONFIGURE OUTPUT "${debian_docs}/shlibs" CONTENT
  "libYGITTags ${PROJECT_VERSION_MAJOR} ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (>= ${PROJECT_VERSION})\n")
# The loader's cache is renewed by dpkg's ldconfig trigger. Naming a postinst
# and a postrm, which do not exist, keeps CPack from writing ones that call
# ldconfig; the package has none.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${debian_docs}/shlibs"
  "${PROJECT_SOURCE_DIR}/cmake/debian/triggers" "${debian_docs}/none/postinst"
  "${debian_docs}/none/postrm")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libygittags-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel${multiarch}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "C++ library of a source repository's tags - development files
Headers, the CMake package and the pkg-config file of libYGITTags, which
holds the tags of the git repository it was built from, by date.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${version})")

include(CPack)
