# Reproducible builds: the same sources give the same bytes in any folder and
# at any time. Every timestamp the build writes (the floppy image, the
# packages) is MORVEX_SOURCE_DATE_EPOCH: SOURCE_DATE_EPOCH when the caller
# sets it, else the time of the last commit, else, in a source tarball, which
# has no git, the time of the newest changelog entry.
find_package(Git QUIET)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(MORVEX_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  # Only our own repository: a tarball unpacked inside another one must not
  # take that one's commit time.
  if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE MORVEX_SOURCE_DATE_EPOCH
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT MORVEX_SOURCE_DATE_EPOCH)
    file(STRINGS ${PROJECT_SOURCE_DIR}/doc/changelog morvex_changelog_trailer
      REGEX "^ -- .*>  " LIMIT_COUNT 1)
    string(REGEX REPLACE "^ -- .*>  " "" morvex_changelog_date "${morvex_changelog_trailer}")
    execute_process(COMMAND date -u -d "${morvex_changelog_date}" +%s
      OUTPUT_VARIABLE MORVEX_SOURCE_DATE_EPOCH
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT MORVEX_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(WARNING "No commit or changelog time: the build is stamped with the time of now")
  string(TIMESTAMP MORVEX_SOURCE_DATE_EPOCH "%s" UTC)
endif()

# No source or build folder in the binaries, debug information included,
# whose hash is the build id. The build folder comes last: where it lies
# inside the source folder, its own mapping must win, or its name would stay.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                      -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
endif()
