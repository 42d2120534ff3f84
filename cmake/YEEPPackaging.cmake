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
# Each package is a group of two components: what it installs anywhere
# (runtime, development), and the files Debian wants beside them (copyright,
# changelog, lintian overrides), which only the packages hold: no install of
# a component into a prefix brings them.
set(CPACK_COMPONENTS_ALL runtime runtime-debian development development-debian)
foreach(component runtime development)
  string(TOUPPER "${component}" group)
  set(CPACK_COMPONENT_${group}_GROUP ${component})
  set(CPACK_COMPONENT_${group}-DEBIAN_GROUP ${component})
endforeach()
set(CPACK_STRIP_FILES ON)

set(YEEP_DEBIAN_MAINTAINER "The YEEP authors <yeep@example.org>" CACHE STRING
  "Maintainer named in the Debian packages")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${YEEP_DEBIAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

# The library's folder in the packages must be the architecture's own
# (Multi-Arch: same): cpack -G DEB stops otherwise, and says why; configuring
# for /usr with another folder says so too, on a system that has one.
set(packaging_prefix /usr)  # cpack -G DEB's, unless set otherwise
if(CPACK_PACKAGING_INSTALL_PREFIX)
  set(packaging_prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(packaged_libdir "${CMAKE_INSTALL_LIBDIR}")
else()
  set(packaged_libdir "${packaging_prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
set(multiarch_libdir "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}")
set(libdir_problem "")
if(NOT CMAKE_LIBRARY_ARCHITECTURE)
  string(CONCAT libdir_problem "this system has no architecture folder for libraries "
    "(CMAKE_LIBRARY_ARCHITECTURE is empty), which Debian's packages need")
elseif(NOT packaged_libdir STREQUAL multiarch_libdir)
  string(CONCAT libdir_problem "the packages would put the library in ${packaged_libdir} "
    "(CMAKE_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX}, CMAKE_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}), "
    "where Debian's packages cannot have it: configure with -DCMAKE_INSTALL_PREFIX=/usr and leave "
    "CMAKE_INSTALL_LIBDIR to its default, lib/${CMAKE_LIBRARY_ARCHITECTURE}")
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    message(WARNING "YEEP: no Debian packages from this configuration: ${libdir_problem}")
  endif()
endif()

# Each package's own documentation folder: the copyright file (the license, in
# Debian's format) and the Debian changelog.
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

# The changelog's date: YEEP_RELEASE_DATE, a plain date, written in Debian's
# form; empty, the release's time (below).
set(YEEP_RELEASE_DATE "" CACHE STRING
  "Date of the release in the packages' changelog, as YYYY-MM-DD (empty: the commit's time)")
include("${PROJECT_SOURCE_DIR}/cmake/YEEPReleaseDate.cmake")
yeep_debian_date("${YEEP_RELEASE_DATE}" release_date)

# What cpack reads when it runs, so that the packages follow the commit being
# packaged, whatever the build folder saw when it was configured: the time of
# the release (SOURCE_DATE_EPOCH when it is a number, otherwise the time of
# HEAD's commit in a git work tree, otherwise that of the first release), the
# changelog dated by it, and cpack's own times. One commit thus gives the same
# packages, byte for byte, from any build folder, and git runs only when
# packages are made.
set(git_time_limit "")
if(YEEP_GIT_TIME_LIMIT GREATER 0)
  set(git_time_limit "TIMEOUT ${YEEP_GIT_TIME_LIMIT}")
endif()
find_program(YEEP_GZIP gzip)
file(CONFIGURE OUTPUT "${debian_docs}/cpack-options.cmake" @ONLY CONTENT [=[
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT [==[@libdir_problem@]==] STREQUAL "")
  message(FATAL_ERROR [==[YEEP: no Debian packages: @libdir_problem@]==])
endif()
set(yeep_epoch 1797768000)  # Sun, 20 Dec 2026 12:00:00 +0000, the first release's
if("$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(yeep_epoch "$ENV{SOURCE_DATE_EPOCH}")
elseif(EXISTS [[@PROJECT_SOURCE_DIR@/.git]])
  execute_process(COMMAND [[@CMAKE_COMMAND@]] -E env --unset=GIT_DIR --unset=GIT_WORK_TREE
      --unset=GIT_COMMON_DIR [[@GIT_EXECUTABLE@]] --no-replace-objects -C [[@PROJECT_SOURCE_DIR@]]
      cat-file commit HEAD
    RESULT_VARIABLE result OUTPUT_VARIABLE commit ERROR_VARIABLE error INPUT_FILE /dev/null
    @git_time_limit@)
  if(result EQUAL 0 AND commit MATCHES "\ncommitter [^\n]*> ([0-9]+) [-+][0-9][0-9][0-9][0-9]\n")
    set(yeep_epoch "${CMAKE_MATCH_1}")
  else()
    message(WARNING "YEEP: cannot read the time of HEAD's commit (${result}: ${error}); "
      "the packages take the first release's")
  endif()
endif()
set(ENV{SOURCE_DATE_EPOCH} "${yeep_epoch}")
set(yeep_date [[@release_date@]])
if(yeep_date STREQUAL "")
  string(TIMESTAMP yeep_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
file(WRITE [[@debian_docs@/changelog]] "\
yeep (@version@) unstable; urgency=medium

  * Upstream release @PROJECT_VERSION@.

 -- @YEEP_DEBIAN_MAINTAINER@  ${yeep_date}
")
execute_process(COMMAND [[@YEEP_GZIP@]] -9nc INPUT_FILE [[@debian_docs@/changelog]]
  OUTPUT_FILE [[@debian_docs@/changelog.Debian.gz]] COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_PRE_BUILD_SCRIPTS [[@debian_docs@/depends.cmake]])
]=])
set(CPACK_PROJECT_CONFIG_FILE "${debian_docs}/cpack-options.cmake")
foreach(component runtime development)
  if(component STREQUAL "runtime")
    set(package "libygittags${PROJECT_VERSION_MAJOR}")
  else()
    set(package libygittags-dev)
  endif()
  install(FILES "${debian_docs}/copyright" "${debian_docs}/changelog.Debian.gz"
    DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}" COMPONENT ${component}-debian
    EXCLUDE_FROM_ALL)
endforeach()
install(FILES README.md DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/libygittags-dev"
  COMPONENT development-debian EXCLUDE_FROM_ALL)
# Packages made outside Debian's archive close no bug of Debian's when first
# uploaded.
foreach(package "libygittags${PROJECT_VERSION_MAJOR}" libygittags-dev)
  file(CONFIGURE OUTPUT "${debian_docs}/overrides/${package}"
    CONTENT "${package}: initial-upload-closes-no-bugs\n")
endforeach()
install(FILES "${debian_docs}/overrides/libygittags${PROJECT_VERSION_MAJOR}"
  DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides" COMPONENT runtime-debian
  EXCLUDE_FROM_ALL)
install(FILES "${debian_docs}/overrides/libygittags-dev"
  DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides" COMPONENT development-debian
  EXCLUDE_FROM_ALL)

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
# Packages built against it need this upstream version or a later one of the
# same SONAME: its shlibs file says so.
file(CONFIGURE OUTPUT "${debian_docs}/shlibs" CONTENT
  "libYGITTags ${PROJECT_VERSION_MAJOR} ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (>= ${PROJECT_VERSION})\n")
# Its dependencies, as dpkg-shlibdeps finds them for the library packed,
# asked by a script of cpack's that runs once the files are in place. (CPack's
# own search would also have it write maintainer scripts that call ldconfig,
# which dpkg's ldconfig trigger does instead: the package has none.)
find_program(YEEP_DPKG_SHLIBDEPS dpkg-shlibdeps)
file(CONFIGURE OUTPUT "${debian_docs}/depends.cmake" @ONLY CONTENT [=[
if(CPACK_GENERATOR STREQUAL "DEB")
  set(yeep_library "${CPACK_TEMPORARY_DIRECTORY}/runtime@packaged_libdir@/libYGITTags.so.@PROJECT_VERSION@")
  if(EXISTS "${yeep_library}")
    if([[@YEEP_DPKG_SHLIBDEPS@]] MATCHES "NOTFOUND$")
      message(FATAL_ERROR "YEEP: dpkg-shlibdeps is missing (package dpkg-dev), so the packages' dependencies are unknown")
    endif()
    file(REMOVE_RECURSE [[@debian_docs@/shlibdeps]])
    file(WRITE [[@debian_docs@/shlibdeps/debian/control]] "Source: yeep\n\nPackage: libygittags@PROJECT_VERSION_MAJOR@\nArchitecture: any\n")
    execute_process(COMMAND [[@YEEP_DPKG_SHLIBDEPS@]] -O "${yeep_library}"
      WORKING_DIRECTORY [[@debian_docs@/shlibdeps]]
      RESULT_VARIABLE result OUTPUT_VARIABLE depends ERROR_VARIABLE error)
    if(NOT result EQUAL 0 OR NOT depends MATCHES "shlibs:Depends=([^\n]+)")
      message(FATAL_ERROR "YEEP: dpkg-shlibdeps failed on ${yeep_library}: ${error}")
    endif()
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
  endif()
endif()
]=])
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
  "${PROJECT_SOURCE_DIR}/cmake/debian/triggers")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libygittags-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel${multiarch}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "C++ library of a source repository's tags - development files
Headers, the CMake package and the pkg-config file of libYGITTags, which
holds the tags of the git repository it was built from, by date.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${version})")

include(CPack)
