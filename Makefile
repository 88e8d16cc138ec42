# Thin wrapper over CMake. `make run` builds and starts the editor on a sample save;
# `make test` builds and runs every test, also under AddressSanitizer and UBSan.
JOBS  ?= $(shell nproc)
BUILD ?= build
ASAN  ?= build-asan
FUZZ  ?= build-fuzz
BENCH ?= build-bench
FUZZ_SECONDS ?= 10

.PHONY: all run test build unit asan fuzz-smoke fuzz bench format format-check deps-run deps-test clean fuzz-build

all: build

deps-run:
	@tools/install-deps run

deps-test:
	@tools/install-deps test

build: deps-run
	cmake -S . -B $(BUILD) -DVEROEDIT_TESTS=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target veroedit veroedit-mksave

run: build
	@mkdir -p demo
	@test -f demo/sample.gsv || $(BUILD)/veroedit-mksave --demo demo/sample.gsv
	cd demo && ../$(BUILD)/veroedit

unit: deps-test
	cmake -S . -B $(BUILD) -DVEROEDIT_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 120 --output-junit ctest-results.xml

asan: deps-test
	cmake -S . -B $(ASAN) -DVEROEDIT_TESTS=ON -DVEROEDIT_SANITIZE=ON >/dev/null
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS) --timeout 180 --output-junit ctest-results.xml

fuzz-build: deps-test
	CXX=clang++ cmake -S . -B $(FUZZ) -DVEROEDIT_FUZZ=ON >/dev/null
	cmake --build $(FUZZ) -j $(JOBS)

# A short, bounded run of every fuzz target (part of `make test`).
fuzz-smoke: fuzz-build
	tools/run-fuzzers $(FUZZ) $(FUZZ_SECONDS)

# The same targets for longer.
fuzz: fuzz-build
	tools/run-fuzzers $(FUZZ) 300

format-check:
	@tools/check-format

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

test: format-check unit asan fuzz-smoke
	@tools/test-summary $(BUILD)/ctest-results.xml $(ASAN)/ctest-results.xml

bench: deps-test
	cmake -S . -B $(BENCH) -DVEROEDIT_TESTS=OFF -DVEROEDIT_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BENCH) -j $(JOBS)
	bench/run $(BENCH)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ) $(BENCH)
