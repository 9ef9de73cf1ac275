# Instrumented builds that need clang: the thread sanitizer (TRB_TSAN) and the
# libFuzzer targets (TRB_FUZZ). Included by the top CMakeLists.txt when either
# option is on, before any target is defined, so the flags reach every library
# and program of the build.
#
#   CC=clang-14 CXX=clang++-14 cmake -S . -B build-tsan -G Ninja -DTRB_TSAN=ON
#   CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DTRB_FUZZ=ON
#
# (`make check-tsan` and `make fuzz` do this.) The two cannot share a build:
# the thread sanitizer excludes the address sanitizer the fuzz targets use.

if(TRB_TSAN AND (TRB_FUZZ OR TRB_SANITIZE))
  message(FATAL_ERROR "TRB_TSAN cannot be combined with TRB_FUZZ or TRB_SANITIZE: "
                      "the thread and address sanitizers exclude each other")
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TRB_TSAN and TRB_FUZZ need clang (CC=clang-14 CXX=clang++-14), "
                      "not ${CMAKE_CXX_COMPILER_ID}")
endif()

# Neither build has a use for the benchmarks, and the Qt plugin would bring in
# an uninstrumented Qt.
set(TRB_WITH_BENCH OFF)
set(TRB_WITH_QT OFF)

if(TRB_TSAN)
  # -O1 keeps the stacks of reports readable and the run bearable.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1 -g)
  add_link_options(-fsanitize=thread)
endif()

if(TRB_FUZZ)
  # Every library gets the address and undefined behaviour checks and, by
  # default, coverage feedback; only the fuzz programs link libFuzzer's main
  # (tests/fuzz/CMakeLists.txt adds -fsanitize=fuzzer to them). Undefined
  # behaviour is fatal, so the fuzzer keeps the input that shows it.
  #
  # What the fuzzers steer by is the coverage of the code under test: the
  # driver library (DLL/), the 9x driver (vxd/), the platform (platform/) and
  # the machine service (service/). The test bench, the simulated machine
  # (sim/, sim/kernel) and the targets' input decoding, is compiled with the
  # same checks but without coverage (tests/fuzz/CMakeLists.txt): its
  # branches would reward inputs for reaching new states of the simulation
  # (a card's sample clock, a signal's phase) rather than new driver
  # behaviour, and its counters and comparison hooks sit in the machine's
  # hottest loops. The scenario target, whose code under test is the
  # simulated machine itself, links a copy of it built with coverage.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
