# Cross build for 64-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-x86-64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(morvex_mingw x86_64-w64-mingw32)
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER ${morvex_mingw}-g++)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${morvex_mingw})
# Tools such as mandoc run on the build machine; headers and libraries are
# the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
