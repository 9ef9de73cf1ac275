# The TRB driver package. `make demo` shows it working on the simulated
# machine; `make test` runs the whole suite. Both install what is missing
# (Debian 12, as root or with sudo) and are quiet when nothing is.

JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja
BUILD ?= build

PACKAGES := build-essential cmake ninja-build pkg-config g++ g++-multilib clang-14 \
            libclang-rt-14-dev googletest libgtest-dev libgmock-dev libbenchmark-dev \
            nlohmann-json3-dev qt6-base-dev fonts-dejavu-core

.PHONY: all deps build test test-ilp32 check-asan demo bench format clean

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
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The 32-bit build proves the binary interface's layout at compile time
# (static_asserts of every record) and runs the suite where the kernel can
# execute 32-bit programs.
test-ilp32: deps
	@[ -f build-ilp32/build.ninja ] || cmake -S . -B build-ilp32 $(CMAKE_GEN) -DTRB_ILP32=ON >/dev/null
	@cmake --build build-ilp32 -j $(JOBS)
	@printf 'int main(void){return 0;}\n' > build-ilp32/probe32.c
	@if cc -m32 build-ilp32/probe32.c -o build-ilp32/probe32 2>/dev/null && ./build-ilp32/probe32 2>/dev/null; then \
	  cd build-ilp32 && ctest --output-on-failure -j $(JOBS); \
	else \
	  echo "test-ilp32: built (layouts checked); this kernel cannot execute 32-bit programs, so the suite was not run"; \
	fi

check-asan: deps
	@[ -f build-asan/build.ninja ] || CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan $(CMAKE_GEN) \
	  -DCMAKE_BUILD_TYPE=Debug -DTRB_SANITIZE=ON -DTRB_WITH_QT=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

demo: build
	@if [ -x tools/trbdaq/demo.sh ]; then tools/trbdaq/demo.sh $(BUILD); \
	 else echo "the demo arrives with the trbdaq command-line tool"; fi

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x $$b ] && $$b; done

format:
	@git ls-files '*.h' '*.cc' | xargs clang-format -i

clean:
	rm -rf build build-ilp32 build-asan
