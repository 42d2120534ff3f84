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

# Sets YEEP_TAGS_FROM to git or file, as YEEP_TAGS_SOURCE asks, and says which.
function(yeep_resolve_tags_source)
  set(source "${YEEP_TAGS_SOURCE}")
  if(NOT source MATCHES "^(auto|git|file)$")
    message(FATAL_ERROR "YEEP_TAGS_SOURCE is '${source}'; it must be auto, git or file")
  endif()

  set(why "")
  set(tag_count 0)
  if(source STREQUAL "file")
    set(why "YEEP_TAGS_SOURCE is file")
  elseif(NOT GIT_EXECUTABLE)
    set(why "git was not found")
  else()
    _yeep_git(result top rev-parse --show-toplevel)
    if(NOT result EQUAL 0)
      set(why "git does not see a work tree at ${YEEP_TAGS_REPOSITORY}: ${YEEP_GIT_ERROR}")
    else()
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${YEEP_TAGS_REPOSITORY}" here)
      if(NOT top STREQUAL here)
        if(YEEP_TAGS_REPOSITORY STREQUAL PROJECT_SOURCE_DIR)
          set(why "the source directory lies inside the git work tree ${top}, not at its top; "
            "to list that repository's tags, set YEEP_TAGS_REPOSITORY to it")
        else()
          set(why "YEEP_TAGS_REPOSITORY (${YEEP_TAGS_REPOSITORY}) lies inside the git work "
            "tree ${top}, not at its top")
        endif()
      else()
        # Two bytes a tag, counted by the file's size: the listing of a large
        # repository never becomes a CMake string.
        set(count_file "${PROJECT_BINARY_DIR}/CMakeFiles/YEEPTagCount")
        _yeep_git(result ignored for-each-ref "--format=x" refs/tags OUTPUT_FILE "${count_file}")
        file(SIZE "${count_file}" size)
        math(EXPR tag_count "${size} / 2")
        file(REMOVE "${count_file}")
        if(NOT result EQUAL 0)
          set(why "git for-each-ref failed: ${YEEP_GIT_ERROR}")
        elseif(tag_count EQUAL 0)
          set(why "the repository has no tag")
        endif()
      endif()
    endif()
  endif()

  if(why STREQUAL "")
    set(from git)
    message(STATUS "YEEP: tags from git in ${YEEP_TAGS_REPOSITORY}, ${tag_count} now; "
      "read again at every build")
    _yeep_git(result shallow rev-parse --is-shallow-repository)
    if(shallow STREQUAL "true")
      message(WARNING "YEEP: this clone is shallow, so tags outside its history may be missing "
        "from the library; fetch them first (git fetch --tags --unshallow).")
    endif()
  elseif(source STREQUAL "git")
    message(FATAL_ERROR "YEEP_TAGS_SOURCE is git, but ${why}")
  else()
    set(from file)
    file(STRINGS "${YEEP_TAGS_FILE}" lines REGEX "[^ \t\r]")
    list(LENGTH lines tag_count)
    message(STATUS "YEEP: tags from the tag list ${YEEP_TAGS_FILE}, ${tag_count} "
      "(${why})")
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
  # Only the public headers: none of the source tree reaches the users.
  target_include_directories(${name}
    PUBLIC "$<BUILD_INTERFACE:${include_dir}>"
    PRIVATE "${dir}")
  target_compile_features(${name} PUBLIC cxx_std_17)
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()
