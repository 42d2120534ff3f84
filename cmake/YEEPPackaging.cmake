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
# The release's time: SOURCE_DATE_EPOCH when it is set, otherwise the time of
# the commit built (a git work tree's HEAD), otherwise that of the first
# release. The changelog's date and every time in the packages are that one,
# so that one commit gives the same packages, byte for byte.
set(release_epoch 1797768000)  # Sun, 20 Dec 2026 12:00:00 +0000
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(release_epoch "$ENV{SOURCE_DATE_EPOCH}")
elseif(GIT_EXECUTABLE AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" cat-file commit HEAD
    RESULT_VARIABLE result OUTPUT_VARIABLE commit ERROR_QUIET INPUT_FILE /dev/null TIMEOUT 60)
  if(result EQUAL 0 AND commit MATCHES "\ncommitter [^\n]*> ([0-9]+) [-+][0-9][0-9][0-9][0-9]\n")
    set(release_epoch "${CMAKE_MATCH_1}")
  endif()
endif()
set(YEEP_RELEASE_DATE "" CACHE STRING
  "Date of the release, as the Debian changelog writes it (empty: the release's time, above)")
set(release_date "${YEEP_RELEASE_DATE}")
if(NOT release_date)
  set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} "${release_epoch}")
  string(TIMESTAMP release_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
endif()
# cpack takes the same time for the files it packs, unless told another.
file(CONFIGURE OUTPUT "${debian_docs}/cpack-options.cmake" CONTENT
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${release_epoch})\nendif()\n")
set(CPACK_PROJECT_CONFIG_FILE "${debian_docs}/cpack-options.cmake")
file(CONFIGURE OUTPUT "${debian_docs}/changelog" CONTENT "\
yeep (${version}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}; see CHANGELOG.md.

 -- ${YEEP_DEBIAN_MAINTAINER}  ${release_date}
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
# The installed library carries no compiler identification (.comment), which
# Debian's packages leave out.
get_target_property(library_type YGITTags TYPE)
if(CMAKE_OBJCOPY AND library_type STREQUAL "SHARED_LIBRARY")
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(installed_dir "${CMAKE_INSTALL_LIBDIR}")
  else()
    set(installed_dir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
  endif()
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}${installed_dir}/$<TARGET_FILE_NAME:YGITTags>\" COMMAND_ERROR_IS_FATAL ANY)"
    COMPONENT runtime EXCLUDE_FROM_ALL)
endif()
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
# Its symbols file: the one symbol it exports, and the version that brought
# it (the mangled name follows the string ABI the library is built with).
set(symbol _ZN4YEEP10getGITTagsB5cxx11Ev)
if(YEEP_WITH_OLD_STRING_ABI)
  set(symbol _ZN4YEEP10getGITTagsEv)
endif()
file(CONFIGURE OUTPUT "${debian_docs}/symbols" CONTENT
  "libYGITTags.so.${PROJECT_VERSION_MAJOR} ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} #MINVER#
* Build-Depends-Package: libygittags-dev
 ${symbol}@Base 0.1.0
")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${debian_docs}/shlibs" "${debian_docs}/symbols"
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
