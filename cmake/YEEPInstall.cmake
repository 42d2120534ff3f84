# SPDX-License-Identifier: MIT
# Install rules: the library (runtime component), its headers, CMake package
# and pkg-config file (development component).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Empty by default, so that the place follows the library's directory when
# that changes (another CMAKE_INSTALL_PREFIX in the same build directory).
set(YEEP_INSTALL_CMAKEDIR "" CACHE STRING
  "Where the CMake package files are installed, relative to the prefix (empty: LIBDIR/cmake/YEEP)")
set(yeep_cmakedir "${YEEP_INSTALL_CMAKEDIR}")
if(NOT yeep_cmakedir)
  set(yeep_cmakedir "${CMAKE_INSTALL_LIBDIR}/cmake/YEEP")
endif()

# Consumers include <YEEP/tags/YGITTags.h>: the include directory is the one
# that holds YEEP/.
target_include_directories(YGITTags PUBLIC "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")

install(TARGETS YGITTags EXPORT YEEPTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    COMPONENT runtime
    NAMELINK_COMPONENT development
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
    COMPONENT development)
foreach(header IN LISTS YEEP_PUBLIC_HEADERS)
  get_filename_component(folder "${header}" DIRECTORY)
  install(FILES "${header}"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/YEEP/${folder}" COMPONENT development)
endforeach()

install(FILES "${YEEP_BUILD_INCLUDE_DIR}/YEEP/YVersion.h"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/YEEP" COMPONENT development)

# The Debian packages have documentation folders of their own.
install(FILES LICENSE README.md DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT documentation)

install(EXPORT YEEPTargets
  NAMESPACE YEEP::
  DESTINATION "${yeep_cmakedir}"
  COMPONENT development)
configure_package_config_file(cmake/YEEPConfig.cmake.in
  "${PROJECT_BINARY_DIR}/YEEPConfig.cmake"
  INSTALL_DESTINATION "${yeep_cmakedir}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/YEEPConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/YEEPConfig.cmake"
  "${PROJECT_BINARY_DIR}/YEEPConfigVersion.cmake"
  DESTINATION "${yeep_cmakedir}"
  COMPONENT development)

# The pkg-config file is written when installing, so that it names the prefix
# actually installed to (cmake --install --prefix) and keeps install
# directories that are absolute as they are.
get_target_property(type YGITTags TYPE)
set(pc_cflags "")
if(type STREQUAL "STATIC_LIBRARY")
  string(APPEND pc_cflags " -DYEEP_STATIC")
endif()
foreach(definition IN LISTS YEEP_LAYOUT_DEFINITIONS)
  string(APPEND pc_cflags " -D${definition}")
endforeach()
install(CODE "
  set(YEEP_PC_TEMPLATE [[${PROJECT_SOURCE_DIR}/cmake/YGITTags.pc.in]])
  set(YEEP_PC_OUTPUT [[${PROJECT_BINARY_DIR}/YGITTags.pc]])
  set(YEEP_PC_LIBDIR [[${CMAKE_INSTALL_LIBDIR}]])
  set(YEEP_PC_INCLUDEDIR [[${CMAKE_INSTALL_INCLUDEDIR}]])
  set(YEEP_PC_CFLAGS [[${pc_cflags}]])
  set(YEEP_PC_VERSION [[${PROJECT_VERSION}]])
  set(YEEP_PC_DESCRIPTION [[${PROJECT_DESCRIPTION}]])
  include([[${PROJECT_SOURCE_DIR}/cmake/YEEPInstallPkgConfig.cmake]])
" COMPONENT development)

if(PROJECT_IS_TOP_LEVEL)
  include(cmake/YEEPPackaging.cmake)
endif()
