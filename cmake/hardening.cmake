# The hardening a Debian package is built with (dpkg-buildflags with
# hardening=+all): stack protector and clash protection, control-flow
# protection, checked string and memory calls, and a read-only relocation
# table bound at start. Only the host program's own targets take it: the
# DOS program's freestanding 16-bit code must stay as it is.
set(MORVEX_HARDENING_COMPILE
  -fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security
  # The checked calls need the optimiser; a Debug build goes without them.
  $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
  list(APPEND MORVEX_HARDENING_COMPILE -fcf-protection)
endif()
set(MORVEX_HARDENING_LINK -Wl,-z,relro -Wl,-z,now)

function(morvex_harden)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE ${MORVEX_HARDENING_COMPILE})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE ${MORVEX_HARDENING_LINK})
    endif()
  endforeach()
endfunction()
