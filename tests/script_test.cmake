# morvex_script_test(NAME SCRIPT [ARG...]): a test that runs SCRIPT, a Python
# script of the calling folder, with the ARGs. Debian's python3 on purpose:
# it has the samba bindings, and a pyenv one on PATH differs from machine to
# machine. A script that is not there stops the configure, so that a renamed
# or deleted script cannot stop being a test unseen.
function(morvex_script_test name script)
  set(path ${CMAKE_CURRENT_SOURCE_DIR}/${script})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "test ${name}: its script ${path} is missing")
  endif()
  add_test(NAME ${name} COMMAND /usr/bin/python3 ${path} ${ARGN})
endfunction()
