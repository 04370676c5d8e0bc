# make run   - install what is missing, build, start Kestrix
# make test  - install what is missing, build, run every test
#              (SANITIZE=1 builds with AddressSanitizer and UBSan in build-asan/,
#              WERROR=1 turns every compiler warning into an error, as CI does)
# make bench - build and run the benchmarks (make bench-build: build only)
SANITIZE ?= 0
WERROR ?= 0
JOBS ?= $(shell nproc)
ifeq ($(SANITIZE),1)
BUILD ?= build-asan
CMAKE_FLAGS += -DKX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
else
BUILD ?= build
endif
# Passed either way, so a build folder never keeps the choice of an earlier run.
ifeq ($(WERROR),1)
CMAKE_FLAGS += -DKX_WERROR=ON
else
CMAKE_FLAGS += -DKX_WERROR=OFF
endif

.PHONY: deps configure build run test bench bench-build clean

deps:
	@scripts/deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/ui/kestrix

test: build
	@scripts/run-tests.sh $(BUILD) $(JOBS)

bench-build: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kx_benches

bench: bench-build
	@scripts/run-bench.sh $(BUILD)

clean:
	rm -rf build build-asan
