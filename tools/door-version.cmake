# Writes the program's version and the commit it was built from into a
# small source file, run at every build. The file is rewritten only when
# its text changes, so an unchanged tree rebuilds nothing.
#
#   cmake -DSOURCE_DIR=... -DOUT=.../door_version.cpp -DVERSION=2.0.0 [-DBUILD_ID=...] -P door-version.cmake
#
# BUILD_ID, when given, stands for the commit (a source package built
# without its git history names its own build there).
set(build "${BUILD_ID}")
if(NOT build)
  find_program(GIT git)
  if(GIT)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
      OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
    if(rc EQUAL 0 AND commit)
      execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} log -1 --format=%cs HEAD
        OUTPUT_VARIABLE day OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      # Changes to tracked files that are not committed yet.
      execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
        OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      set(build "commit ${commit}")
      if(changes)
        set(build "${build} with local changes")
      endif()
      if(day)
        set(build "${build}, ${day}")
      endif()
    endif()
  endif()
endif()
if(NOT build)
  set(build "no commit known")
endif()
set(text "// Made by tools/door-version.cmake at build time; not kept in git.
#include \"door/version.h\"

const char* DoorVersion() { return \"${VERSION}\"; }
const char* DoorBuild() { return \"${build}\"; }
")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
