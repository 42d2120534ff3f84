# SPDX-License-Identifier: MIT
# Where the library's tag text comes from, and the library built from it.

# git, run on the repository whose tags the library holds
# (YEEP_TAGS_REPOSITORY) only: the variables that could point it at another
# repository are dropped.
function(_yeep_git out_result out_output)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "OUTPUT_FILE" "")
  if(arg_OUTPUT_FILE)
    set(output_to OUTPUT_FILE "${arg_OUTPUT_FILE}")
  else()
    set(output_to OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env
      --unset=GIT_DIR --unset=GIT_WORK_TREE --unset=GIT_COMMON_DIR --unset=GIT_INDEX_FILE
      --unset=GIT_OBJECT_DIRECTORY --unset=GIT_ALTERNATE_OBJECT_DIRECTORIES
      --unset=GIT_NAMESPACE --unset=GIT_CEILING_DIRECTORIES
      "${GIT_EXECUTABLE}" -C "${YEEP_TAGS_REPOSITORY}" ${arg_UNPARSED_ARGUMENTS}
    RESULT_VARIABLE result
    ${output_to}
    ERROR_VARIABLE error)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
  set(YEEP_GIT_ERROR "${error}" PARENT_SCOPE)
endfunction()

# Counts the tags as the build will take them, with the generator itself,
# built for the purpose while configuring: YEEP_TAG_COUNT is the count, or
# empty with YEEP_COUNT_ERROR saying why.
function(_yeep_count_tags)
  set(tools "${PROJECT_BINARY_DIR}/yeep-configure-tools")
  get_property(built GLOBAL PROPERTY _YEEP_COUNTER_BUILT)
  if(NOT built)
    try_compile(built "${tools}" "${PROJECT_SOURCE_DIR}/tools" YEEPTools YEEPTagTextGenerator
      CMAKE_FLAGS "-DCMAKE_BUILD_TYPE=Release" "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}"
      OUTPUT_VARIABLE log)
    if(NOT built)
      message(FATAL_ERROR "YEEP: cannot build the tag generator to count the tags:\n${log}")
    endif()
    set_property(GLOBAL PROPERTY _YEEP_COUNTER_BUILT TRUE)
  endif()
  find_program(counter YEEPTagTextGenerator PATHS "${tools}" "${tools}/Release" "${tools}/Debug"
    NO_DEFAULT_PATH NO_CACHE REQUIRED)
  execute_process(COMMAND "${counter}" --count ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE count ERROR_VARIABLE error
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    set(count "")
  endif()
  string(STRIP "${error}" error)
  set(YEEP_TAG_COUNT "${count}" PARENT_SCOPE)
  set(YEEP_COUNT_ERROR "${error}" PARENT_SCOPE)
endfunction()

# git's message on one line.
function(_yeep_one_line out text)
  string(STRIP "${text}" text)
  string(REGEX REPLACE ":[ \t]*[\r\n]+[ \t]*" ": " text "${text}")
  string(REGEX REPLACE "[ \t]*[\r\n]+[ \t]*" "; " text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Sets YEEP_TAGS_FROM to git or file, as YEEP_TAGS_SOURCE asks, and says which
# and how many tags it holds. Whenever the checked-in list stands in for tags
# that a repository has, configuring warns, naming the cause and the fix; a
# source tree without .git (an archive) only says so.
function(yeep_resolve_tags_source)
  set(source "${YEEP_TAGS_SOURCE}")
  if(NOT source MATCHES "^(auto|git|file)$")
    message(FATAL_ERROR "YEEP_TAGS_SOURCE is '${source}'; it must be auto, git or file")
  endif()
  set(repository "${YEEP_TAGS_REPOSITORY}")

  # A tag list that was asked for must be there, whatever the mode.
  if(source STREQUAL "file" OR NOT YEEP_TAGS_FILE STREQUAL "${PROJECT_SOURCE_DIR}/tags/YGITTags.list")
    if(NOT EXISTS "${YEEP_TAGS_FILE}" OR IS_DIRECTORY "${YEEP_TAGS_FILE}")
      message(FATAL_ERROR "YEEP: YEEP_TAGS_FILE is ${YEEP_TAGS_FILE}, which is not a file")
    endif()
    execute_process(COMMAND test -r "${YEEP_TAGS_FILE}" RESULT_VARIABLE unreadable)
    if(unreadable)
      message(FATAL_ERROR "YEEP: YEEP_TAGS_FILE is ${YEEP_TAGS_FILE}, which cannot be read")
    endif()
  endif()

  set(why "")     # why the list stands in for the repository's tags
  set(loud OFF)   # whether tags that exist are lost by it
  set(fix "")
  if(source STREQUAL "file")
    set(why "YEEP_TAGS_SOURCE is file")
  elseif(NOT EXISTS "${repository}/.git" AND NOT GIT_EXECUTABLE)
    set(why "there is no git repository at ${repository}")
  elseif(NOT GIT_EXECUTABLE)
    set(why "no git program was found, although ${repository}/.git is there")
    set(loud ON)
    set(fix "Install git (or set GIT_EXECUTABLE to it) and configure again.")
  else()
    _yeep_git(result top rev-parse --show-toplevel)
    _yeep_one_line(git_error "${YEEP_GIT_ERROR}")
    if(NOT result EQUAL 0)
      if(EXISTS "${repository}/.git")
        set(why "git refuses the repository at ${repository}: ${git_error}")
        set(loud ON)
        if(git_error MATCHES "dubious ownership|safe\\.directory")
          string(CONCAT fix "If you trust it (a checkout owned by another user, the usual case in a "
            "container or CI), run 'git config --global --add safe.directory ${repository}' "
            "and configure again.")
        else()
          set(fix "Fix what git reports and configure again.")
        endif()
      else()
        set(why "there is no git repository at ${repository}")
      endif()
    else()
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${repository}" here)
      if(NOT top STREQUAL here)
        if(repository STREQUAL PROJECT_SOURCE_DIR)
          string(CONCAT why "the source directory lies inside the git work tree ${top}, not at its top; "
            "to list that repository's tags, set YEEP_TAGS_REPOSITORY to it")
        else()
          string(CONCAT why "YEEP_TAGS_REPOSITORY (${repository}) lies inside the git work tree ${top}, "
            "not at its top")
          set(loud ON)
          set(fix "Set YEEP_TAGS_REPOSITORY to the top of the work tree.")
        endif()
      else()
        # Two bytes a tag, counted by the file's size: the listing of a large
        # repository never becomes a CMake string.
        set(count_file "${PROJECT_BINARY_DIR}/CMakeFiles/YEEPTagCount")
        _yeep_git(result ignored for-each-ref "--format=x" refs/tags OUTPUT_FILE "${count_file}")
        _yeep_one_line(git_error "${YEEP_GIT_ERROR}")
        file(SIZE "${count_file}" size)
        file(REMOVE "${count_file}")
        _yeep_git(ignored shallow rev-parse --is-shallow-repository)
        if(NOT result EQUAL 0)
          set(why "git for-each-ref failed: ${git_error}")
          set(loud ON)
          set(fix "Fix what git reports and configure again.")
        elseif(size EQUAL 0 AND shallow STREQUAL "true")
          set(why "the clone at ${repository} is shallow and holds no tags")
          set(loud ON)
          string(CONCAT fix "Fetch them (git fetch --tags --unshallow; in CI, fetch-depth: 0 with tags) "
            "and configure again.")
        elseif(size EQUAL 0)
          set(why "the repository at ${repository} has no tag")
        endif()
      endif()
    endif()
  endif()

  if(why STREQUAL "")
    _yeep_count_tags(git "${GIT_EXECUTABLE}" "${repository}")
    if(YEEP_TAG_COUNT STREQUAL "")
      message(FATAL_ERROR "YEEP: the tags of ${repository} cannot be taken:\n${YEEP_COUNT_ERROR}")
    endif()
    set(from git)
    message(STATUS "YEEP: tags from git in ${repository}, ${YEEP_TAG_COUNT} now; "
      "read again at every build")
    if(NOT YEEP_COUNT_ERROR STREQUAL "")
      message(WARNING "YEEP: some tags of ${repository} are left out:\n${YEEP_COUNT_ERROR}")
    endif()
    if(shallow STREQUAL "true")
      message(WARNING "YEEP: this clone is shallow, so tags outside its history may be missing "
        "from the library; fetch them first (git fetch --tags --unshallow).")
    endif()
  elseif(source STREQUAL "git")
    message(FATAL_ERROR "YEEP_TAGS_SOURCE is git, but ${why}")
  else()
    set(from file)
    _yeep_count_tags(file "${YEEP_TAGS_FILE}")
    if(YEEP_TAG_COUNT STREQUAL "")
      message(FATAL_ERROR "YEEP: the tag list cannot be taken:\n${YEEP_COUNT_ERROR}")
    endif()
    set(tags "tags")
    if(YEEP_TAG_COUNT EQUAL 1)
      set(tags "tag")
    endif()
    if(loud)
      message(WARNING "YEEP: the library holds the ${YEEP_TAG_COUNT} ${tags} of the tag list "
        "${YEEP_TAGS_FILE} instead of the tags of the git repository at ${repository}, because "
        "${why}. ${fix}")
    else()
      message(STATUS "YEEP: tags from the tag list ${YEEP_TAGS_FILE}, ${YEEP_TAG_COUNT} (${why})")
    endif()
  endif()
  set(YEEP_TAGS_FROM "${from}" PARENT_SCOPE)
endfunction()

# The project's version and sources, for yeep_add_tags_library called from
# any directory.
set_property(GLOBAL PROPERTY YEEP_VERSION "${PROJECT_VERSION}")
set_property(GLOBAL PROPERTY YEEP_SOURCE_DIR "${PROJECT_SOURCE_DIR}")

# yeep_add_tags_library(<name> TAGS_FILE <list>)
# yeep_add_tags_library(<name> GIT_SOURCE_DIR <dir>)
#
# A library exporting YEEP::getGITTags() whose tag text is generated at build
# time from a tag list, or from the tags of the git work tree whose top is
# <dir>, asked again at every build. The text is rewritten only when it
# changes, so a build with the same tags compiles and links nothing. The
# library is shared unless BUILD_SHARED_LIBS is set and false.
function(yeep_add_tags_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TAGS_FILE;GIT_SOURCE_DIR" "")
  get_property(version GLOBAL PROPERTY YEEP_VERSION)
  get_property(source_dir GLOBAL PROPERTY YEEP_SOURCE_DIR)
  get_property(include_dir GLOBAL PROPERTY YEEP_BUILD_INCLUDE_DIR)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${name}_generated")
  set(text "${dir}/YGITTagsText.inc")
  file(MAKE_DIRECTORY "${dir}")
  if(arg_GIT_SOURCE_DIR)
    if(NOT GIT_EXECUTABLE)
      message(FATAL_ERROR "yeep_add_tags_library(${name}): git was not found")
    endif()
    get_filename_component(repository "${arg_GIT_SOURCE_DIR}" ABSOLUTE)
    add_custom_target(yeep-${name}-text
      COMMAND YEEPTagTextGenerator git "${GIT_EXECUTABLE}" "${repository}" "${text}"
      BYPRODUCTS "${text}" "${text}.refs"
      COMMENT "Reading the git tags of ${repository}"
      VERBATIM)
  elseif(arg_TAGS_FILE)
    get_filename_component(list "${arg_TAGS_FILE}" ABSOLUTE)
    add_custom_command(
      OUTPUT "${text}"
      COMMAND YEEPTagTextGenerator file "${list}" "${text}"
      DEPENDS YEEPTagTextGenerator "${list}"
      COMMENT "Reading the tag list ${list}"
      VERBATIM)
    add_custom_target(yeep-${name}-text DEPENDS "${text}")
  else()
    message(FATAL_ERROR "yeep_add_tags_library(${name}): give TAGS_FILE or GIT_SOURCE_DIR")
  endif()

  if(DEFINED BUILD_SHARED_LIBS AND NOT BUILD_SHARED_LIBS)
    add_library(${name} STATIC "${source_dir}/tags/YGITTags.cpp" "${text}")
    target_compile_definitions(${name} PUBLIC YEEP_STATIC)
    # It may end up in a shared object of the program's.
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  else()
    add_library(${name} SHARED "${source_dir}/tags/YGITTags.cpp" "${text}")
    string(REGEX REPLACE "\\..*" "" major "${version}")
    set_target_properties(${name} PROPERTIES VERSION "${version}" SOVERSION "${major}")
    # Every reference of the library resolves when it is linked, not when a
    # program loads it.
    target_link_options(${name} PRIVATE "LINKER:-z,defs")
  endif()
  add_dependencies(${name} yeep-${name}-text)
  yeep_target_options(${name})
  # The language level its users need, and a lighter compile after every tag
  # change than the newer level's headers give.
  set_target_properties(${name} PROPERTIES CXX_STANDARD 17)
  # Only the public headers: none of the source tree reaches the users.
  target_include_directories(${name}
    PUBLIC "$<BUILD_INTERFACE:${include_dir}>"
    PRIVATE "${dir}")
  target_compile_features(${name} PUBLIC cxx_std_17)
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()
