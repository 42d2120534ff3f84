# yeep_add_tags_library(<name> TAGS_FILE <list>)
#
# A shared library exporting YEEP::getGITTags() whose tag text is generated
# from <list> at build time. The project's library is one; the tests build
# another from a fixture list.
function(yeep_add_tags_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TAGS_FILE" "")
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${name}_generated")
  set(text "${dir}/YGITTagsText.inc")
  file(MAKE_DIRECTORY "${dir}")
  add_custom_command(
    OUTPUT "${text}"
    COMMAND YTagTextGenerator file "${arg_TAGS_FILE}" "${text}"
    DEPENDS YTagTextGenerator "${arg_TAGS_FILE}"
    COMMENT "Generating the tag text of ${name} from ${arg_TAGS_FILE}"
    VERBATIM)

  add_library(${name} SHARED
    "${PROJECT_SOURCE_DIR}/tags/YGITTags.cpp"
    "${text}")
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
