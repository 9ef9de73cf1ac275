# The TRB driver package. `make demo` shows it working on the simulated
# machine; `make test` runs the whole suite. Both install what is missing
# (Debian 12, as root or with sudo) and are quiet when nothing is.

JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
BUILD ?= build
# No test of the suite needs more than seconds; one that hangs fails at this
# many seconds instead of holding up the rest.
TEST_TIMEOUT ?= 600

PACKAGES := build-essential cmake ninja-build ccache pkg-config g++ g++-multilib clang-14 \
            libclang-rt-14-dev googletest libgtest-dev libgmock-dev libbenchmark-dev libcomedi-dev \
            nlohmann-json3-dev libboost-dev qt6-base-dev fonts-dejavu-core \
            python3-numpy python3-pytest python3-setuptools python3-venv lintian qemu-user clang-tidy-14

.PHONY: all deps build test test-ilp32 check-asan check-tsan fuzz fuzz-build fuzz-long demo bench format tidy tidy-shipped clean package test-package

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing >/dev/null; \
	fi

$(BUILD)/build.ninja: | deps
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: deps $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS)

# The 32-bit build proves the binary interface's layout at compile time
# (static_asserts of every record, in the library, the 9x driver and the
# service) and runs the whole suite 32-bit: natively where the kernel executes
# 32-bit programs, elsewhere every test program, and every program they start,
# under qemu-i386 (cmake/Ilp32.cmake). Under the emulator the tests labelled
# emulation_heavy are left out: the continuous acquisitions of millions of
# samples in process (27-66 s each emulated, four of the five minutes the
# acquisition suite takes there; the 64-bit and sanitizer suites run them,
# and the emulated run keeps their shorter runs through the service). The
# real-time tests run: they are written not to depend on the host keeping up.
test-ilp32: deps
	@[ -f build-ilp32/build.ninja ] || cmake -S . -B build-ilp32 $(CMAKE_GEN) -DTRB_ILP32=ON >/dev/null
	@cmake --build build-ilp32 -j $(JOBS)
	@cd build-ilp32 && if grep -q '^TRB_ILP32_EMULATED:INTERNAL=ON' CMakeCache.txt; then \
	  echo "test-ilp32: under qemu-i386 (tests labelled emulation_heavy left out)"; \
	  ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS) -LE emulation_heavy; \
	else \
	  ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS); \
	fi

check-asan: deps
	@[ -f build-asan/build.ninja ] || CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan $(CMAKE_GEN) \
	  -DCMAKE_BUILD_TYPE=Debug -DTRB_SANITIZE=ON -DTRB_WITH_QT=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS)

# The suite under the thread sanitizer: any data race or lock-order inversion
# it reports fails the test it happens in. Where the kernel's address-space
# randomisation leaves no room for its shadow memory, ctest runs with
# randomisation off for that process.
check-tsan: deps
	@[ -f build-tsan/build.ninja ] || CC=clang-14 CXX=clang++-14 cmake -S . -B build-tsan $(CMAKE_GEN) \
	  -DTRB_TSAN=ON >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@printf 'int main(void){return 0;}\n' > build-tsan/probe.c
	@cd build-tsan && clang-14 -fsanitize=thread probe.c -o probe && \
	  if ./probe >/dev/null 2>&1; then run=""; else run="setarch $$(uname -m) -R"; \
	    echo "check-tsan: address-space randomisation off for the thread sanitizer"; fi; \
	  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" $$run ctest --output-on-failure --timeout $(TEST_TIMEOUT) -j $(JOBS)

# libFuzzer over every outside input (tests/fuzz): each target runs
# FUZZ_SECONDS from a copy of its seeds in build-fuzz/corpus/<name>; a crash
# is kept in build-fuzz/crashes/<name>/ and fails the run (replay it with
# build-fuzz/tests/fuzz/fuzz_<name> <file>). `make fuzz-long` runs each target
# for FUZZ_RUNS inputs instead (at least a million; hours for all six). The
# hive's text may be as long as FUZZ_HIVE_MAX_LEN, so that hives nested to the
# registry's depth limit and beyond, and large ones, are reached; the other
# targets' inputs stay at 4,000 bytes, more than their longest call sequence
# reads.
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= 1000000
FUZZ_HIVE_MAX_LEN ?= 262144
FUZZ_TARGETS := driver_proc hive_text settings vxd_requests scenario service_messages

# $(call run_fuzzers,<libFuzzer limit>,<what the limit is, for the summary>)
# A run that ends early says why: a crash (or sanitizer report), a hang (an
# input over 30 s), out of memory, or stopped from outside (a signal: no
# fault found, but not the run asked for). Any of them fails the target.
define run_fuzzers
	@failed=""; for t in $(FUZZ_TARGETS); do \
	  mkdir -p build-fuzz/corpus/$$t build-fuzz/crashes/$$t; \
	  cp -n tests/fuzz/corpus/$$t/* build-fuzz/corpus/$$t/ 2>/dev/null; \
	  max_len=4000; [ $$t = hive_text ] && max_len=$(FUZZ_HIVE_MAX_LEN); \
	  log=build-fuzz/fuzz_$$t.log; start=$$(date +%s); \
	  build-fuzz/tests/fuzz/fuzz_$$t $(1) -max_len=$$max_len -timeout=30 -rss_limit_mb=4096 \
	    -print_final_stats=1 -artifact_prefix=build-fuzz/crashes/$$t/ build-fuzz/corpus/$$t \
	    > $$log 2>&1; status=$$?; \
	  seconds=$$(( $$(date +%s) - start )); [ $$seconds -gt 0 ] || seconds=1; \
	  runs=$$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' $$log | grep -o '[0-9]*$$'); \
	  rate="rate unknown"; [ -z "$$runs" ] || rate="$$(( runs / seconds )) per second"; \
	  done_runs="$${runs:-an unknown number of} runs in $$seconds s ($$rate"; \
	  if [ $$status = 0 ]; then echo "fuzz_$$t: $$done_runs, $(2)), no crash"; continue; fi; \
	  if grep -q 'libFuzzer: run interrupted' $$log; then what="stopped"; \
	  elif grep -q 'ERROR: libFuzzer: timeout' $$log; then what="hang"; \
	  elif grep -q 'ERROR: libFuzzer: out-of-memory' $$log; then what="out of memory"; \
	  elif [ $$status -gt 128 ] && ! grep -q 'ERROR\|runtime error\|deadly signal' $$log; then \
	    what="killed by signal $$(( status - 128 ))"; \
	  else what="crash"; fi; \
	  failed="$$failed $$t ($$what)"; \
	  case $$what in \
	    stopped|killed*) echo "fuzz_$$t: $$what before the end after $$done_runs), no crash ($$log)";; \
	    *) echo "fuzz_$$t: $$what ($$log, inputs in build-fuzz/crashes/$$t/)"; \
	       grep -m1 -A20 'ERROR:\|runtime error\|deadly signal' $$log;; \
	  esac; \
	done; \
	[ -z "$$failed" ] || { echo "fuzz: not every run ended as asked:$$failed"; exit 1; }
endef

fuzz-build: deps
	@[ -f build-fuzz/build.ninja ] || CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz $(CMAKE_GEN) \
	  -DTRB_FUZZ=ON -DTRB_WITH_QT=OFF -DTRB_WITH_BENCH=OFF >/dev/null
	@cmake --build build-fuzz --target fuzz_all -j $(JOBS)

# clang-14 and its fuzzer runtime come with the project's packages (deps).
fuzz: fuzz-build
	$(call run_fuzzers,-max_total_time=$(FUZZ_SECONDS),$(FUZZ_SECONDS) s each)

fuzz-long: fuzz-build
	$(call run_fuzzers,-runs=$(FUZZ_RUNS),$(FUZZ_RUNS) inputs each)

# Debian packages (CPack) in $(BUILD)/packages: libqeltrbs1, libqeltrbs-dev,
# trbdaq, for the system's layout (prefix /usr); lintian checks them. Not
# taken from lintian: the first release closes no Debian bug; CPack's own
# maintainer scripts call ldconfig besides the package's ldconfig trigger;
# the Qt dialog host is a plugin the platform loads by its file name.
package: build
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=/usr >/dev/null && cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && cpack -G DEB >/dev/null && ls packages/*.deb
	@lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs,maintscript-calls-ldconfig,shared-library-lacks-version $(BUILD)/packages/*.deb

# The install, symbol and package tests: the build installed into a scratch
# prefix, C programs built against it with pkg-config and find_package.
test-package: build
	@cd $(BUILD) && ctest --output-on-failure --timeout $(TEST_TIMEOUT) -L package

demo: build
	@if [ -x tools/trbdaq/demo.sh ]; then tools/trbdaq/demo.sh $(BUILD); \
	 else echo "the demo arrives with the trbdaq command-line tool"; fi

# Every benchmark program, then one table of their measures against their
# peers or limits (each program's own output: $(BUILD)/bench/results/).
bench: build
	@bench/run_benchmarks.sh $(BUILD)

format:
	@git ls-files '*.h' '*.cc' | xargs clang-format -i

# clang-tidy with .clang-tidy's checks over every project source the build
# compiles (TIDY_FILES narrows it: a regular expression on the paths); any
# finding fails the target. The whole output stays in $(BUILD)/tidy.log.
TIDY_FILES ?= ^$(CURDIR)/(DLL|vxd|sim|platform|service|tools|tests|bench|examples)/
# CI checks the shipped code and the machine it runs on (tidy-shipped, about
# 12 CPU minutes): the test sources are a third of the files but more than
# half of the whole run's time, each parsing gtest and gmock again.
TIDY_SHIPPED := ^$(CURDIR)/(DLL|vxd|sim|platform|service|tools|examples)/
tidy: build
	@run-clang-tidy-14 -p $(BUILD) -j $(JOBS) -quiet -clang-tidy-binary "$$(command -v clang-tidy-14)" \
	   '$(TIDY_FILES)' >$(BUILD)/tidy.log 2>&1; status=$$?; \
	 sed -i 's/\x1b\[[0-9;]*m//g' $(BUILD)/tidy.log; \
	 grep -E ': (warning|error): ' $(BUILD)/tidy.log | sort -u; \
	 if [ $$status -ne 0 ] || grep -qE ': (warning|error): ' $(BUILD)/tidy.log; then \
	   echo "tidy: findings above (whole output: $(BUILD)/tidy.log)"; exit 1; fi

tidy-shipped:
	@$(MAKE) --no-print-directory tidy TIDY_FILES='$(TIDY_SHIPPED)'

clean:
	rm -rf build build-ilp32 build-asan
