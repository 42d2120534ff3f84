# SPDX-License-Identifier: MIT
# The public headers, reached by consumers as <YEEP/lang/...> and
# <YEEP/tags/...> from the build tree and the install tree alike. The build
# tree gets a directory of its own, include/YEEP/, that reaches the headers and
# nothing else of the source tree.
#
# Each header there is a one-line file that includes the source header by its
# real path. A link would do the same, but a compiler that compares the
# spelling of an include with the file's real name (clang's
# -Wnonportable-include-path) warns when the source folder is called, say,
# yeep: the header would then be found as <YEEP/...> in a folder named yeep.
set(YEEP_PUBLIC_HEADERS lang/YWhiteSpacesFacet.h tags/YDate.h tags/YDateFormat.h tags/YGITTags.h)
set(YEEP_BUILD_INCLUDE_DIR "${PROJECT_BINARY_DIR}/include")
file(REAL_PATH "${PROJECT_SOURCE_DIR}" real_source_dir)
foreach(header IN LISTS YEEP_PUBLIC_HEADERS)
  set(forwarder "${YEEP_BUILD_INCLUDE_DIR}/YEEP/${header}")
  # Written to a file of its own and renamed into place: a link that a build
  # directory of an older YEEP has here is replaced, never written through.
  file(CONFIGURE OUTPUT "${forwarder}"
    CONTENT "// Written by YEEP's build: <YEEP/${header}> in the build tree.\n#include \"${real_source_dir}/${header}\"\n")
endforeach()
# The version header is written here, from the project's version.
configure_file("${PROJECT_SOURCE_DIR}/cmake/YVersion.h.in" "${YEEP_BUILD_INCLUDE_DIR}/YEEP/YVersion.h"
  @ONLY)
# For yeep_add_tags_library, which may be called from any directory.
set_property(GLOBAL PROPERTY YEEP_BUILD_INCLUDE_DIR "${YEEP_BUILD_INCLUDE_DIR}")
