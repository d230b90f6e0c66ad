# Zelkoran: the two set-up commands are `make demo` and `make test`.
PRESET ?= default
JOBS ?= $(shell nproc)

.PHONY: deps build demo test test-asan bench fuzz fuzz-run clean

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

clean:
	rm -rf build
