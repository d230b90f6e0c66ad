# Zelkoran: the two set-up commands are `make demo` and `make test`.
PRESET ?= default
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: deps build demo test test-asan bench fuzz fuzz-run install clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

demo: build
	bash scripts/demo.sh

test: build
	ctest --preset $(PRESET)

test-asan:
	$(MAKE) test PRESET=asan

bench: build
	/usr/bin/python3 scripts/bench.py

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

# Every fuzz target for SECONDS seconds on its seeds in fuzz/corpus/.
SECONDS ?= 60
fuzz-run: fuzz
	/usr/bin/python3 scripts/fuzz_run.py $(SECONDS)

# The door, its tools, the manual page zelkoran(1) and the samples under
# PREFIX (default /usr/local), staged below DESTDIR when it is given.
install: build
	DESTDIR="$(DESTDIR)" cmake --install build/$(PRESET) --prefix "$(PREFIX)"

clean:
	rm -rf build
