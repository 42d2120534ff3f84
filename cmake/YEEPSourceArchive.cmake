# SPDX-License-Identifier: MIT
# Run by the yeep-source-archive target: writes OUTPUT_DIR/YEEP-VERSION.tar.gz
# from the commit at HEAD of SOURCE_DIR, with a tag list that holds every tag of
# the repository at this moment, so that the archive, built outside git, has
# the same table as a git build of that commit has now.
#
#   cmake -DGIT=... -DGENERATOR=... -DSOURCE_DIR=... -DVERSION=... -DOUTPUT_DIR=...
#         -P YEEPSourceArchive.cmake
foreach(variable GIT GENERATOR SOURCE_DIR VERSION OUTPUT_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "YEEPSourceArchive.cmake needs -D${variable}=...")
  endif()
endforeach()

set(name "YEEP-${VERSION}")
set(staging "${OUTPUT_DIR}/${name}-staging")
file(REMOVE_RECURSE "${staging}")
file(MAKE_DIRECTORY "${staging}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result ERROR_VARIABLE error
    WORKING_DIRECTORY "${staging}")
  if(NOT result EQUAL 0)
    file(REMOVE_RECURSE "${staging}")
    message(FATAL_ERROR "${ARGV0} failed: ${error}")
  endif()
endfunction()

# The committed files of HEAD, as git exports them.
run("${CMAKE_COMMAND}" -E env --unset=GIT_DIR --unset=GIT_WORK_TREE
  "${GIT}" -C "${SOURCE_DIR}" archive --format=tar "--prefix=${name}/"
  "--output=${staging}/${name}.tar" HEAD)
run("${CMAKE_COMMAND}" -E tar xf "${name}.tar")
file(REMOVE "${staging}/${name}.tar")
# git archive filled the archive file with the commit's date and all its
# refs; it keeps the tags alone, so that clones whose branches differ give
# the same bytes.
set(archive_file "${staging}/${name}/tags/YGITTags.archive")
if(EXISTS "${archive_file}")
  file(STRINGS "${archive_file}" archive_lines)
  list(LENGTH archive_lines count)
  if(count GREATER_EQUAL 1)
    list(GET archive_lines 0 date)
    set(tags "")
    if(count GREATER_EQUAL 2)
      list(GET archive_lines 1 refs)
      string(REPLACE ", " ";" refs "${refs}")
      foreach(ref IN LISTS refs)
        if(ref MATCHES "^tag: ")
          list(APPEND tags "${ref}")
        endif()
      endforeach()
    endif()
    list(JOIN tags ", " tags)
    file(WRITE "${archive_file}" "${date}\n${tags}\n")
  endif()
endif()
# The tags as they are now, the release's own among them, in place of the
# committed list.
run("${GENERATOR}" --list git "${GIT}" "${SOURCE_DIR}" "${staging}/${name}/tags/YGITTags.list")
# The same commit and tags give the same bytes: files in name order, with the
# commit's time, no owner and a gzip header without name or time.
# The commit's time, from its committer line as git stores it.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env --unset=GIT_DIR --unset=GIT_WORK_TREE
    "${GIT}" -C "${SOURCE_DIR}" cat-file commit HEAD
  OUTPUT_VARIABLE commit RESULT_VARIABLE result INPUT_FILE /dev/null)
if(NOT result EQUAL 0 OR NOT commit MATCHES "\ncommitter [^\n]*> ([0-9]+) [-+][0-9][0-9][0-9][0-9]\n")
  message(FATAL_ERROR "cannot read the commit's time")
endif()
set(commit_time "${CMAKE_MATCH_1}")
find_program(TAR NAMES gtar tar REQUIRED)
find_program(GZIP gzip REQUIRED)
run("${TAR}" --sort=name "--mtime=@${commit_time}" --owner=0 --group=0 --numeric-owner
  --mode=u+rw,go=rX --format=gnu -cf "${name}.tar" "${name}")
run("${GZIP}" -9nf "${name}.tar")
file(RENAME "${staging}/${name}.tar.gz" "${OUTPUT_DIR}/${name}.tar.gz")
file(REMOVE_RECURSE "${staging}")
message(STATUS "Wrote ${OUTPUT_DIR}/${name}.tar.gz")
