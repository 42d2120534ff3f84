# SPDX-License-Identifier: MIT
# Compiler settings for the project's own targets: the language level, strict
# warnings, hardening and, when asked for, sanitizers.
# Where clang keeps its sanitizer runtimes, asked once.
if(YEEP_SANITIZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-runtime-dir
    OUTPUT_VARIABLE YEEP_SANITIZER_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# Hardening, as Debian builds its packages: the flags dpkg-buildflags gives
# with hardening=+all on amd64 (stack clash and control-flow protection
# included, as Debian gives them by default since dpkg 1.22). Fortify Source
# needs an optimised build, and is left to the flags given when they name it
# already. Sanitized builds go without them: the sanitizers check what these
# guard, and more.
set(YEEP_HARDENING_COMPILE_OPTIONS -fstack-protector-strong -fstack-clash-protection
  -fcf-protection -Wformat -Werror=format-security -Wdate-time)
set(flags_given "${CMAKE_CXX_FLAGS}")
foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
  string(APPEND flags_given " ${CMAKE_CXX_FLAGS_${config}}")
endforeach()
get_directory_property(definitions_given COMPILE_DEFINITIONS)
if(NOT "${flags_given} ${definitions_given}" MATCHES "_FORTIFY_SOURCE")
  list(APPEND YEEP_HARDENING_COMPILE_OPTIONS
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")
endif()
unset(flags_given)
unset(definitions_given)

function(yeep_target_options target)
  set_target_properties(${target} PROPERTIES
    CXX_STANDARD 20
    CXX_STANDARD_REQUIRED ON
    CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    $<$<BOOL:${YEEP_WARNINGS_AS_ERRORS}>:-Werror>)
  if(NOT YEEP_SANITIZERS)
    target_compile_options(${target} PRIVATE ${YEEP_HARDENING_COMPILE_OPTIONS})
    # Relocations read-only once resolved, all of them at load.
    target_link_options(${target} PRIVATE "LINKER:-z,relro" "LINKER:-z,now")
  else()
    target_compile_options(${target} PRIVATE
      -fsanitize=${YEEP_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=${YEEP_SANITIZERS})
    # The standard library checks its own preconditions as well: an index
    # past a vector's end but within its capacity is no error to a sanitizer.
    target_compile_definitions(${target} PRIVATE _GLIBCXX_ASSERTIONS)
    # clang links its sanitizer runtimes statically into programs only, so a
    # shared library linked with -z defs finds none: every target takes the
    # shared runtime, found through an rpath, but for programs that load no
    # library of ours and set YEEP_STATIC_SANITIZER_RUNTIME (the fuzzers,
    # whose runtime must come first).
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT YEEP_STATIC_SANITIZER_RUNTIME)
      target_link_options(${target} PRIVATE -shared-libsan
        "LINKER:-rpath,${YEEP_SANITIZER_RUNTIME_DIR}")
    endif()
  endif()
endfunction()
