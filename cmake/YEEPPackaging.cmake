# SPDX-License-Identifier: MIT
# Debian packages, made by `cpack -G DEB` in a build directory: libygittags0
# (the runtime component: the shared library and its SONAME link) and
# libygittags-dev (the development component: headers, the unversioned link,
# the CMake package and the pkg-config file), which needs exactly the runtime
# of its own version.
set(CPACK_PACKAGE_NAME yeep)
set(CPACK_PACKAGE_VENDOR "The YEEP authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)

set(YEEP_DEBIAN_MAINTAINER "The YEEP authors <yeep@example.org>" CACHE STRING
  "Maintainer named in the Debian packages")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${YEEP_DEBIAN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "libygittags${PROJECT_VERSION_MAJOR}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${PROJECT_DESCRIPTION}
 The shared library libYGITTags: the repository's tags, each with its date,
 ordered by date.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libygittags-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "${PROJECT_DESCRIPTION} (development files)
 Headers, the CMake package and the pkg-config file of libYGITTags.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${version})")

include(CPack)
