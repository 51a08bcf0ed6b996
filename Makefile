# Every target installs what it needs first, so a fresh clone works with
# `make run` and `make test` alone.
.PHONY: all bootstrap frontend build build-release test run bench clean

all: build

bootstrap:
	@scripts/bootstrap

# The interface's built files are compiled into the program.
frontend: bootstrap
	@if [ -f frontend/package.json ]; then cd frontend && npm run --silent build; fi

build: frontend
	@cmake --preset debug >/dev/null
	@cmake --build --preset debug

build-release: frontend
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
