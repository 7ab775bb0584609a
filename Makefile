# The two commands of the README: `make run` builds and starts the shell,
# `make test` builds everything and runs every test.

.PHONY: all deps build run test test-unit test-asan bench clean

all: build

deps:
	@tools/deps.sh

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

build-e2e: deps
	cmake --preset e2e >/dev/null
	cmake --build --preset e2e

run: build
	@tools/run.sh build/default/Kestrafel.app/Contents/MacOS/kestrafel-desktop

test: build build-e2e
	ctest --preset default -j4
	ctest --preset e2e -L e2e

test-unit: build
	ctest --preset default -L unit -j4

test-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan-unit -j4

bench: build
	@tools/bench.sh

clean:
	rm -rf build
