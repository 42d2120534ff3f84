# SPDX-License-Identifier: MIT
# The public headers, reached by consumers as <YEEP/lang/...> and
# <YEEP/tags/...> from the build tree and the install tree alike. The build
# tree gets a directory of its own, include/YEEP/, that links to the headers
# and to nothing else of the source tree.
set(YEEP_PUBLIC_HEADERS lang/YWhiteSpacesFacet.h tags/YDate.h tags/YGITTags.h)
set(YEEP_BUILD_INCLUDE_DIR "${PROJECT_BINARY_DIR}/include")
foreach(header IN LISTS YEEP_PUBLIC_HEADERS)
  get_filename_component(folder "${YEEP_BUILD_INCLUDE_DIR}/YEEP/${header}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${header}" "${YEEP_BUILD_INCLUDE_DIR}/YEEP/${header}"
    SYMBOLIC COPY_ON_ERROR)
endforeach()
# For yeep_add_tags_library, which may be called from any directory.
set_property(GLOBAL PROPERTY YEEP_BUILD_INCLUDE_DIR "${YEEP_BUILD_INCLUDE_DIR}")
