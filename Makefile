# The two entry points: `make run` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: run test bench deps build-release build-asan clean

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

test: build-asan
	scripts/test-env.sh ctest --preset asan -j $(JOBS)

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	scripts/test-env.sh scripts/run-bench.sh build/bench/bench

clean:
	rm -rf build
