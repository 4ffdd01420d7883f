# The two entry points: `make run` and `make test`.
JOBS ?= $(shell nproc)
# Most tests spend their time waiting on timers, sockets and displays, so twice as many run as there
# are build jobs.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
# `make fuzz`: how long each fuzz target runs, and how many run at once.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1

# `make soak N`: N kill-and-restart rounds (100 when no number is given).
ifeq (soak,$(firstword $(MAKECMDGOALS)))
SOAK_ROUNDS := $(or $(word 2,$(MAKECMDGOALS)),100)
$(eval $(SOAK_ROUNDS):;@:)
endif

.PHONY: run test bench fuzz soak deps build-release build-asan build-fuzz build-tsan clean

deps:
	scripts/install-deps.sh

build-release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# Builds only the program; without a display it runs headless and prints the pairing link.
run: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target TavlinMac
	./build/release/TavlinMac/TavlinMac $(ARGS)

build-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

build-fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

# Only the tests of the lock-free audio paths, under ThreadSanitizer.
build-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)

test: build-asan build-fuzz build-tsan
	scripts/test-env.sh ctest --preset asan -j $(TEST_JOBS)
	ctest --preset fuzz -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

fuzz: build-fuzz
	ls build/fuzz/fuzz/*_fuzz | xargs -P $(FUZZ_JOBS) -I{} sh -c \
	  'scripts/run-fuzz.sh run {} fuzz/corpus/$$(basename {} _fuzz) $(FUZZ_SECONDS) build/fuzz/work'

soak: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS) --target crash_soak soak_host
	build/asan/tests/soak/crash_soak --rounds $(SOAK_ROUNDS)

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	scripts/test-env.sh scripts/run-bench.sh build/bench/bench

clean:
	rm -rf build
