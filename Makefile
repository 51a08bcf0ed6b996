# Every target installs what it needs first, so a fresh clone works with
# `make run` and `make test` alone.
.PHONY: all bootstrap build build-release test run bench clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@cmake --preset debug >/dev/null
	@cmake --build --preset debug

build-release: bootstrap
	@cmake --preset release >/dev/null
	@cmake --build --preset release

test: build
	@ctest --preset debug
	@if [ -f frontend/package.json ]; then scripts/test-frontend; fi

run: build-release
	@scripts/run

bench: build-release
	@bench/run

clean:
	rm -rf build
