# Where the library's tag text comes from, and the library built from it.

# git, run on the project's own directory only: the variables that could
# point it at another repository are dropped.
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
      "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" ${arg_UNPARSED_ARGUMENTS}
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
      set(why "git does not see a work tree here: ${YEEP_GIT_ERROR}")
    else()
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${PROJECT_SOURCE_DIR}" here)
      if(NOT top STREQUAL here)
        set(why "the source directory lies inside the git work tree ${top}, not at its top")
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
    message(STATUS "YEEP: tags from git, ${tag_count} now; read again at every build")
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

# yeep_add_tags_library(<name> TAGS_FILE <list>)
# yeep_add_tags_library(<name> GIT_SOURCE_DIR <dir>)
#
# A shared library exporting YEEP::getGITTags() whose tag text is generated at
# build time from a tag list, or from the tags of the git repository at <dir>,
# asked again at every build. The text is rewritten only when it changes, so a
# build with the same tags compiles and links nothing.
function(yeep_add_tags_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TAGS_FILE;GIT_SOURCE_DIR" "")
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${name}_generated")
  set(text "${dir}/YGITTagsText.inc")
  file(MAKE_DIRECTORY "${dir}")
  if(arg_GIT_SOURCE_DIR)
    add_custom_target(${name}_text
      COMMAND YEEPTagTextGenerator git "${GIT_EXECUTABLE}" "${arg_GIT_SOURCE_DIR}" "${text}"
      BYPRODUCTS "${text}" "${text}.refs"
      COMMENT "Reading the git tags of ${arg_GIT_SOURCE_DIR}"
      VERBATIM)
  else()
    add_custom_command(
      OUTPUT "${text}"
      COMMAND YEEPTagTextGenerator file "${arg_TAGS_FILE}" "${text}"
      DEPENDS YEEPTagTextGenerator "${arg_TAGS_FILE}"
      COMMENT "Reading the tag list ${arg_TAGS_FILE}"
      VERBATIM)
    add_custom_target(${name}_text DEPENDS "${text}")
  endif()

  add_library(${name} SHARED "${PROJECT_SOURCE_DIR}/tags/YGITTags.cpp" "${text}")
  add_dependencies(${name} ${name}_text)
  yeep_target_options(${name})
  target_include_directories(${name}
    PUBLIC "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>"
    PRIVATE "${dir}")
  target_compile_features(${name} PUBLIC cxx_std_17)
  set_target_properties(${name} PROPERTIES
    VERSION "${PROJECT_VERSION}"
    SOVERSION "${PROJECT_VERSION_MAJOR}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # Every reference of the library resolves when it is linked, not when a
  # program loads it.
  target_link_options(${name} PRIVATE "LINKER:-z,defs")
endfunction()
