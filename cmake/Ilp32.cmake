# The 32-bit build (TRB_ILP32): every library, test and tool compiled -m32,
# the layout the binary interface is defined on. Included by the top
# CMakeLists.txt before any target is defined, in every build (it also
# defines trb_program_path, which the other builds need too).
#
# Floating point uses SSE2, as every x86 processor of the last twenty years
# has it: the x87 unit's 80-bit intermediates would make results differ from
# the 64-bit build in their last bits (a difference of two equal sums coming
# out as -3.8e-19 instead of 0).
#
# Where the kernel cannot execute 32-bit programs, they run under Debian's
# qemu-i386 (package qemu-user): it becomes the build's cross-compiling
# emulator, which test discovery and ctest use, and a program one of ours
# starts (the tool the cli tests run, the machine service the platform
# starts, the service tests' helpers) is started through a small script that
# hands it to the emulator (trb_program_path).

if(TRB_ILP32)
  add_compile_options(-m32 -msse2 -mfpmath=sse)
  add_link_options(-m32)

  set(probe_source ${CMAKE_BINARY_DIR}/ilp32-probe/probe.c)
  file(WRITE ${probe_source} "int main(void) { return 0; }\n")
  try_run(probe_run_result probe_compiled ${CMAKE_BINARY_DIR}/ilp32-probe ${probe_source}
          COMPILE_DEFINITIONS -m32 LINK_OPTIONS -m32)
  if(NOT probe_compiled)
    message(FATAL_ERROR "TRB_ILP32: cannot build 32-bit programs (install g++-multilib)")
  endif()
  if(NOT "${probe_run_result}" STREQUAL "0")
    find_program(TRB_QEMU_I386 qemu-i386)
    if(NOT TRB_QEMU_I386)
      message(FATAL_ERROR "TRB_ILP32: this kernel cannot execute 32-bit programs and qemu-i386 "
                          "is missing (Debian package qemu-user; `make deps` installs it)")
    endif()
    # -L /: the 32-bit system libraries are the multilib ones of this machine.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TRB_QEMU_I386} -L /)
    message(STATUS "TRB_ILP32: 32-bit programs run under ${TRB_QEMU_I386}")
    set(TRB_ILP32_EMULATED ON CACHE INTERNAL "32-bit programs run under qemu-i386")
  else()
    set(TRB_ILP32_EMULATED OFF CACHE INTERNAL "32-bit programs run natively")
  endif()
endif()

# trb_program_path(<variable> <target>): the path to start the program
# `target` of this build by (exec, posix_spawn, system): the program itself,
# or under an emulator a script that runs it there.
function(trb_program_path variable target)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulator)
    set(script ${CMAKE_BINARY_DIR}/emulated/${target})
    file(GENERATE OUTPUT ${script}
         CONTENT "#!/bin/sh\nexec \"${emulator}\" \"$<TARGET_FILE:${target}>\" \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                          WORLD_READ WORLD_EXECUTE)
    set(${variable} ${script} PARENT_SCOPE)
  else()
    set(${variable} $<TARGET_FILE:${target}> PARENT_SCOPE)
  endif()
endfunction()
