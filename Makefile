# The two commands: `make demo` and `make test`. Both install missing dependencies first.
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test demo bench clean

all: build

deps:
	scripts/install-deps.sh

configure: deps
	cmake --preset default

build: configure
	cmake --build --preset default -j $(JOBS)

test: build
	ctest --preset default -j $(JOBS)

demo: build
	scripts/demo.sh

bench: build
	scripts/bench.sh

clean:
	rm -rf build build-debug
