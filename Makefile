# Zelkoran: the two set-up commands are `make demo` and `make test`.
PRESET ?= default
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: deps build demo test test-asan bench fuzz fuzz-run soak install clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET) -j $(JOBS)

# The build says one line (all of it only when it fails); then the demo.
demo:
	@bash scripts/quietly.sh "building the door and its tools (make build)" $(MAKE) --no-print-directory build
	@bash scripts/demo.sh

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

# The fault suite: the real door killed, hung up on, signalled, on a full
# disk and flooded, many times over; one table. Not part of `make test`.
soak: build
	/usr/bin/python3 tests/soak/soak.py

# The door, its tools, the manual page zelkoran(1) and the samples under
# PREFIX (default /usr/local), staged below DESTDIR when it is given.
install: build
	DESTDIR="$(DESTDIR)" cmake --install build/$(PRESET) --prefix "$(PREFIX)"

clean:
	rm -rf build
