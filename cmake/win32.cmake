# build/morvex.exe: the same command as a Windows console program, cross-built
# from the same sources when the MinGW-w64 compiler is installed. It is a
# project of its own (cmake/win32/), built in build/win32, because one CMake
# build has one C++ compiler. Its CPack configuration makes the Windows zip:
#   cpack --config build/win32/CPackConfig.cmake
find_program(MORVEX_MINGW_CXX x86_64-w64-mingw32-g++)
if(NOT MORVEX_MINGW_CXX)
  message(STATUS "morvex.exe: x86_64-w64-mingw32-g++ not found; the Windows program is not built")
  return()
endif()

include(ExternalProject)
set(MORVEX_EXE ${CMAKE_BINARY_DIR}/morvex.exe)
string(REPLACE ";" "|" morvex_win32_sources "${MORVEX_COMMAND_SOURCES}")
string(REPLACE ";" "|" morvex_win32_warnings "${MORVEX_WARNINGS}")
ExternalProject_Add(morvex_exe
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/win32
  BINARY_DIR ${CMAKE_BINARY_DIR}/win32
  LIST_SEPARATOR |
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
    -DCMAKE_CXX_COMPILER=${MORVEX_MINGW_CXX}
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DMORVEX_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DMORVEX_VERSION=${PROJECT_VERSION}
    -DMORVEX_COMMAND_SOURCES=${morvex_win32_sources}
    -DMORVEX_WARNINGS=${morvex_win32_warnings}
    -DMORVEX_EXE_DIR=${CMAKE_BINARY_DIR}
    -DMORVEX_SOURCE_DATE_EPOCH=${MORVEX_SOURCE_DATE_EPOCH}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${MORVEX_EXE})
