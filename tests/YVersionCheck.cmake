# SPDX-License-Identifier: MIT
# Prints whether the package version file accepts PACKAGE_FIND_VERSION.
include("${VERSION_FILE}")
if(PACKAGE_VERSION_COMPATIBLE)
  message("compatible: TRUE")
else()
  message("compatible: FALSE")
endif()
