# Every target installs what it needs first, so a fresh clone works with
# `make run` and `make test` alone.
.PHONY: all bootstrap frontend build build-release program test run bench clean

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

# The program alone, optimised: what `make run` starts, without the
# benchmarks and the test support they bring.
program: frontend
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target brindlemoor

test: build
	@ctest --preset debug
	@if [ -f frontend/package.json ]; then scripts/test-frontend; fi

run: program
	@scripts/run

bench: build-release
	@bench/run

clean:
	rm -rf build
