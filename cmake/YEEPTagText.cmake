# SPDX-License-Identifier: MIT
# Where the library's tag text comes from, and the library built from it.
#
# The tag text generator decides where the tags come from (git, the tag list,
# or nowhere yet), from the same inputs when configuring, to say so, and at
# every build, to write the text: the two can never disagree.

# The generator, built for the purpose while configuring, and again at every
# configure, so that a changed generator is the one asked:
# YEEP_CONFIGURE_GENERATOR.
function(_yeep_configure_generator)
  # The generator the build-system tests hand the project, once tools/ has
  # found it to be built from these sources.
  get_property(given GLOBAL PROPERTY YEEP_GIVEN_GENERATOR)
  if(given)
    set(YEEP_CONFIGURE_GENERATOR "${given}" PARENT_SCOPE)
    return()
  endif()
  set(tools "${PROJECT_BINARY_DIR}/yeep-configure-tools")
  # Asked whether it is set: a cache entry of the same name cannot stand in.
  get_property(built GLOBAL PROPERTY _YEEP_CONFIGURE_GENERATOR_BUILT SET)
  if(NOT built)
    set(generator_options "")
    if(CMAKE_GENERATOR MATCHES "Ninja")
      set(generator_options -G Ninja "-DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}")
    endif()
    # A directory left by another compiler, or an older YEEP, starts afresh.
    foreach(attempt fresh afresh)
      execute_process(
        COMMAND "${CMAKE_COMMAND}" -S "${PROJECT_SOURCE_DIR}/tools" -B "${tools}" ${generator_options}
          -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}"
        RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
      if(result EQUAL 0)
        execute_process(COMMAND "${CMAKE_COMMAND}" --build "${tools}" --target YEEPTagTextGenerator
          RESULT_VARIABLE result OUTPUT_VARIABLE build_log ERROR_VARIABLE build_log)
        string(APPEND log "${build_log}")
      endif()
      if(result EQUAL 0)
        break()
      endif()
      file(REMOVE_RECURSE "${tools}")
    endforeach()
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "YEEP: cannot build the tag generator to tell where the tags come from:\n${log}${build_log}")
    endif()
    set_property(GLOBAL PROPERTY _YEEP_CONFIGURE_GENERATOR_BUILT TRUE)
  endif()
  find_program(generator YEEPTagTextGenerator PATHS "${tools}" "${tools}/Release"
    NO_DEFAULT_PATH NO_CACHE REQUIRED)
  set(YEEP_CONFIGURE_GENERATOR "${generator}" PARENT_SCOPE)
endfunction()

# The generator's arguments that name the tag source of the library:
# "--git-time-limit N [--own] [--list-if-present] [--archive FILE] source
# MODE GIT REPOSITORY LIST", in YEEP_TAGS_SOURCE_ARGUMENTS. The tag list
# stands in only where it belongs: YEEP's own list for YEEP's own repository,
# or a list of the application's (the one it names, or YGITTags.list at its
# top once it is there, which each build tells for itself); YEEP's list never
# stands in for another repository.
function(_yeep_tags_source_arguments)
  file(REAL_PATH "${YEEP_TAGS_REPOSITORY}" repository)
  file(REAL_PATH "${PROJECT_SOURCE_DIR}" own_dir)
  set(own "")
  if(repository STREQUAL own_dir)
    set(own --own)
  endif()
  set(own_list "${PROJECT_SOURCE_DIR}/tags/YGITTags.list")
  set(list "${YEEP_TAGS_FILE}")
  if(own AND YEEP_TAGS_FILE STREQUAL YEEP_DEFAULT_TAGS_FILE)
    set(list "${own_list}")
  endif()
  if(list STREQUAL own_list)
    if(own)
      # YEEP's own list, with the tags that git archive wrote into the archive
      # file of an archive made from a tagged commit.
      list(APPEND own --archive "${PROJECT_SOURCE_DIR}/tags/YGITTags.archive")
    elseif(NOT YEEP_TAGS_SOURCE STREQUAL "file" OR YEEP_TAGS_FILE STREQUAL YEEP_DEFAULT_TAGS_FILE)
      set(list "-")
    endif()
  elseif(YEEP_TAGS_FILE STREQUAL YEEP_DEFAULT_TAGS_FILE AND NOT YEEP_TAGS_SOURCE STREQUAL "file")
    # The application's own list, once it is there: each build looks.
    list(APPEND own --list-if-present)
  endif()
  set(git "${GIT_EXECUTABLE}")
  if(NOT git)
    set(git "-")
  endif()
  set(YEEP_TAGS_SOURCE_ARGUMENTS --git-time-limit "${YEEP_GIT_TIME_LIMIT}" ${own}
    source "${YEEP_TAGS_SOURCE}" "${git}" "${YEEP_TAGS_REPOSITORY}" "${list}" PARENT_SCOPE)
endfunction()

# Says where the library's tags come from and how many there are now, and
# warns whenever tags that a repository has are lost; stops on what would stop
# the build. Sets YEEP_TAGS_SOURCE_ARGUMENTS for yeep_add_tags_library.
function(yeep_resolve_tags_source)
  _yeep_configure_generator()
  _yeep_tags_source_arguments()
  execute_process(COMMAND "${YEEP_CONFIGURE_GENERATOR}" --describe ${YEEP_TAGS_SOURCE_ARGUMENTS}
    RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    string(STRIP "${error}" error)
    string(REGEX REPLACE "^error: " "" error "${error}")
    message(FATAL_ERROR "YEEP: ${error}")
  endif()
  # One report a line; a warning's further lines follow it. The reports
  # become a list, their own semicolons kept aside.
  string(REGEX REPLACE "\n$" "" said "${said}")
  string(REPLACE ";" "<semicolon>" said "${said}")
  string(REGEX REPLACE "\n(status|warning) " ";\\1 " said "${said}")
  foreach(report IN LISTS said)
    string(REPLACE "<semicolon>" ";" report "${report}")
    if(report MATCHES "^status (.*)")
      message(STATUS "${CMAKE_MATCH_1}")
    elseif(report MATCHES "^warning (.*)")
      message(WARNING "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  # Inside an application, which tags the library lists, unless it is set to
  # YEEP's own already.
  if(NOT PROJECT_IS_TOP_LEVEL AND NOT "--own" IN_LIST YEEP_TAGS_SOURCE_ARGUMENTS)
    message(STATUS "YEEP: inside ${CMAKE_PROJECT_NAME}, the library lists the tags of "
      "${YEEP_TAGS_REPOSITORY}; set YEEP_TAGS_REPOSITORY to ${PROJECT_SOURCE_DIR} for YEEP's own")
  endif()
  set(YEEP_TAGS_SOURCE_ARGUMENTS ${YEEP_TAGS_SOURCE_ARGUMENTS} PARENT_SCOPE)
endfunction()

# The project's version and sources, for yeep_add_tags_library called from
# any directory.
set_property(GLOBAL PROPERTY YEEP_VERSION "${PROJECT_VERSION}")
set_property(GLOBAL PROPERTY YEEP_SOURCE_DIR "${PROJECT_SOURCE_DIR}")

# yeep_add_tags_library(<name> TAGS_FILE <list>)
# yeep_add_tags_library(<name> GIT_SOURCE_DIR <dir> [TAGS_FILE <list>])
#
# A library exporting YEEP::getGITTags() whose tag text is generated at build
# time: from a tag list; or from the tags of the git repository whose top is
# <dir> (a work tree, or a bare repository), read again at every build that
# follows a change of its tags, with no tag at all until it has one, or the
# list's tags if a list is given too. The text is rewritten only when it
# changes, so a build with the same tags compiles and links nothing. The
# library is shared unless BUILD_SHARED_LIBS is set and false.
function(yeep_add_tags_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TAGS_FILE;GIT_SOURCE_DIR" "_SOURCE_ARGUMENTS")
  get_property(version GLOBAL PROPERTY YEEP_VERSION)
  get_property(source_dir GLOBAL PROPERTY YEEP_SOURCE_DIR)
  get_property(include_dir GLOBAL PROPERTY YEEP_BUILD_INCLUDE_DIR)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${name}_generated")
  set(text "${dir}/YGITTagsText.inc")
  file(MAKE_DIRECTORY "${dir}")
  if(arg__SOURCE_ARGUMENTS)
    set(source_arguments ${arg__SOURCE_ARGUMENTS})
  elseif(arg_GIT_SOURCE_DIR)
    if(NOT GIT_EXECUTABLE)
      message(FATAL_ERROR "yeep_add_tags_library(${name}): git was not found")
    endif()
    get_filename_component(repository "${arg_GIT_SOURCE_DIR}" ABSOLUTE)
    set(mode git)
    set(list "-")
    if(arg_TAGS_FILE)
      set(mode auto)
      get_filename_component(list "${arg_TAGS_FILE}" ABSOLUTE)
    endif()
    set(source_arguments --git-time-limit "${YEEP_GIT_TIME_LIMIT}"
      source ${mode} "${GIT_EXECUTABLE}" "${repository}" "${list}")
  elseif(arg_TAGS_FILE)
    get_filename_component(list "${arg_TAGS_FILE}" ABSOLUTE)
    set(source_arguments file "${list}")
  else()
    message(FATAL_ERROR "yeep_add_tags_library(${name}): give TAGS_FILE or GIT_SOURCE_DIR")
  endif()
  # A list made by the build is made first.
  set(made_lists "")
  foreach(argument IN LISTS source_arguments)
    if(IS_ABSOLUTE "${argument}")
      get_source_file_property(generated "${argument}" GENERATED)
      if(generated)
        list(APPEND made_lists "${argument}")
      endif()
    endif()
  endforeach()
  # Runs at every build: the generator itself tells, from its fingerprint,
  # whether the tags could have changed, reads them only then, and says so only
  # when they did. (Its record of the loose ref files beside the text, .refs,
  # is no output of the build's: no step reads it, and every output listed
  # adds to the build log that Ninja rewrites, which builds at once can trip
  # over.)
  add_custom_target(yeep-${name}-text
    COMMAND YEEPTagTextGenerator ${source_arguments} "${text}"
    BYPRODUCTS "${text}" "${text}.stamp"
    DEPENDS ${made_lists}
    COMMENT "Checking whether the tags of ${name} changed"
    VERBATIM)

  # The text is compiled on its own, from the library's source with
  # YEEP_TAGS_TEXT_ONLY, so that a change of the tags recompiles a moment's
  # worth; the rest of the source, compiled with YEEP_TAGS_TEXT_APART, does not
  # include the text. The text's object depends on the text in the build graph
  # itself, not only through the compiler's record of what it included, which
  # builds run at once can lose.
  set(text_unit "${dir}/YGITTagsText.cpp")
  file(CONFIGURE OUTPUT "${text_unit}"
    CONTENT "// The tag text of ${name}, compiled on its own.\n#define YEEP_TAGS_TEXT_ONLY 1\n#include \"YGITTags.cpp\"\n")
  set_property(SOURCE "${text_unit}" PROPERTY OBJECT_DEPENDS "${text}")
  add_library(yeep-${name}-text-object OBJECT "${text_unit}" "${text}")
  target_include_directories(yeep-${name}-text-object PRIVATE "${dir}" "${source_dir}/tags")
  set_target_properties(yeep-${name}-text-object PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_STANDARD 17)
  add_dependencies(yeep-${name}-text-object yeep-${name}-text)
  yeep_target_options(yeep-${name}-text-object)
  set(sources "${source_dir}/tags/YGITTags.cpp" "$<TARGET_OBJECTS:yeep-${name}-text-object>")

  if(DEFINED BUILD_SHARED_LIBS AND NOT BUILD_SHARED_LIBS)
    add_library(${name} STATIC ${sources})
    target_compile_definitions(${name} PUBLIC YEEP_STATIC)
    # It may end up in a shared object of the program's.
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  else()
    add_library(${name} SHARED ${sources})
    string(REGEX REPLACE "\\..*" "" major "${version}")
    set_target_properties(${name} PROPERTIES VERSION "${version}" SOVERSION "${major}")
    # Every reference of the library resolves when it is linked, not when a
    # program loads it; its relocations are read-only once resolved, all at
    # load (-z relro -z now), as Debian builds libraries.
    target_link_options(${name} PRIVATE "LINKER:-z,defs" "LINKER:-z,relro" "LINKER:-z,now")
    target_compile_options(${name} PRIVATE -fstack-protector-strong)
  endif()
  target_compile_definitions(${name} PRIVATE YEEP_TAGS_TEXT_APART)
  yeep_target_options(${name})
  # The language level its users need, and a lighter compile after every tag
  # change than the newer level's headers give.
  set_target_properties(${name} PROPERTIES CXX_STANDARD 17)
  # Only the public headers: none of the source tree reaches the users.
  target_include_directories(${name} PUBLIC "$<BUILD_INTERFACE:${include_dir}>")
  target_compile_features(${name} PUBLIC cxx_std_17)
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()
