# SPDX-License-Identifier: MIT
# Run by `cmake --install`: writes and installs YGITTags.pc for the prefix
# being installed to. Directories given relative stay relative to ${prefix}.
set(prefix "${CMAKE_INSTALL_PREFIX}")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${YEEP_PC_${kind}}")
    set(pc_${kind} "${YEEP_PC_${kind}}")
    set(install_${kind} "${YEEP_PC_${kind}}")
  else()
    set(pc_${kind} "\${prefix}/${YEEP_PC_${kind}}")
    set(install_${kind} "${prefix}/${YEEP_PC_${kind}}")
  endif()
endforeach()
configure_file("${YEEP_PC_TEMPLATE}" "${YEEP_PC_OUTPUT}" @ONLY)
file(INSTALL DESTINATION "${install_LIBDIR}/pkgconfig" TYPE FILE FILES "${YEEP_PC_OUTPUT}")
