# SPDX-License-Identifier: MIT
# Compiler settings for the project's own targets: the language level, strict
# warnings and, when asked for, sanitizers.
# Where clang keeps its sanitizer runtimes, asked once.
if(YEEP_SANITIZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-runtime-dir
    OUTPUT_VARIABLE YEEP_SANITIZER_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

function(yeep_target_options target)
  set_target_properties(${target} PROPERTIES
    CXX_STANDARD 20
    CXX_STANDARD_REQUIRED ON
    CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    $<$<BOOL:${YEEP_WARNINGS_AS_ERRORS}>:-Werror>)
  if(YEEP_SANITIZERS)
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
