# MORVEX.COM: the unchanged command core built as a 16-bit tiny-model DOS
# program, and build/morvex.img, a 1.44 MB floppy that holds it. Skipped, with
# a message, when the compiler cannot build 16-bit code.
include(CheckCXXCompilerFlag)

# Only compile the probe: there is no 16-bit C library to link against.
set(morvex_saved_try_compile_type ${CMAKE_TRY_COMPILE_TARGET_TYPE})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
check_cxx_compiler_flag("-m16 -march=i386 -ffreestanding" MORVEX_COMPILER_HAS_M16)
set(CMAKE_TRY_COMPILE_TARGET_TYPE ${morvex_saved_try_compile_type})

if(NOT MORVEX_COMPILER_HAS_M16)
  message(STATUS "MORVEX.COM: the C++ compiler does not accept -m16; the DOS program is not built")
  return()
endif()

enable_language(ASM)

set(morvex_dos_dir ${CMAKE_CURRENT_SOURCE_DIR}/runtime/dos)
set(morvex_int21_dir ${CMAKE_CURRENT_SOURCE_DIR}/dos/int21)
set(morvex_dos_linker_script ${morvex_dos_dir}/com.ld)

# Pinned: host-compiler defaults (PIE, stack protector, unwind tables, SSE)
# break a flat 16-bit image. The stack keeps 4-byte alignment, the frame
# pointer goes and the first three arguments travel in registers: every
# instruction of -m16 code carries size prefixes, and these three take about
# a tenth off the program, which must fit in 4 KiB.
set(MORVEX_DOS_CXX_FLAGS
  -m16 -march=i386 -ffreestanding -nostdlib -fno-exceptions -fno-rtti
  -fno-threadsafe-statics -fno-pic -fno-stack-protector
  -fno-asynchronous-unwind-tables -Os
  -mpreferred-stack-boundary=2 -fomit-frame-pointer -mregparm=3
  -ffunction-sections -fdata-sections -fno-tree-loop-distribute-patterns)

add_executable(morvex_com
  ${MORVEX_COMMAND_SOURCES}
  ${morvex_dos_dir}/start.S
  ${morvex_dos_dir}/break_handlers.S
  ${morvex_dos_dir}/start_up.cpp
  ${morvex_dos_dir}/command_tail.cpp
  ${morvex_dos_dir}/output.cpp
  ${morvex_dos_dir}/memory.cpp
  ${morvex_int21_dir}/int21_call.cpp
  ${morvex_int21_dir}/int21_services.cpp)
target_include_directories(morvex_com PRIVATE ${MORVEX_CORE_INCLUDES} ${CMAKE_CURRENT_SOURCE_DIR}/config/dos
  ${morvex_dos_dir} ${morvex_int21_dir})
# DOS text is one byte a character in the code page, and folds as DOS folds it.
target_compile_definitions(morvex_com PRIVATE MORVEX_TEXT_CODE_PAGE)
target_compile_options(morvex_com PRIVATE
  $<$<COMPILE_LANGUAGE:CXX>:${MORVEX_DOS_CXX_FLAGS} ${MORVEX_WARNINGS}>
  $<$<COMPILE_LANGUAGE:ASM>:-m16>)
target_link_options(morvex_com PRIVATE
  -m16 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--build-id=none
  -Wl,-T,${morvex_dos_linker_script})
set_target_properties(morvex_com PROPERTIES
  OUTPUT_NAME MORVEX
  SUFFIX .COM
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  LINK_DEPENDS ${morvex_dos_linker_script})

find_program(MORVEX_MFORMAT mformat)
find_program(MORVEX_MCOPY mcopy)
if(MORVEX_MFORMAT AND MORVEX_MCOPY)
  set(morvex_img ${CMAKE_BINARY_DIR}/morvex.img)
  # A fixed volume serial, and mtools take every time they write (volume
  # label, file entry) from SOURCE_DATE_EPOCH: the same program gives the
  # same image.
  set(morvex_mtools_env ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${MORVEX_SOURCE_DATE_EPOCH})
  add_custom_command(OUTPUT ${morvex_img}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${morvex_img}
    COMMAND ${morvex_mtools_env} ${MORVEX_MFORMAT} -i ${morvex_img} -C -f 1440 -v MORVEX -N 4D560211 ::
    COMMAND ${morvex_mtools_env} ${MORVEX_MCOPY} -i ${morvex_img} $<TARGET_FILE:morvex_com> ::MORVEX.COM
    DEPENDS morvex_com
    COMMENT "Writing the MORVEX floppy image"
    VERBATIM)
  add_custom_target(morvex_img ALL DEPENDS ${morvex_img})
else()
  message(STATUS "morvex.img: mtools (mformat, mcopy) not found; the floppy image is not built")
endif()
