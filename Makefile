# Thin wrapper over CMake's presets (CMakePresets.json); each preset builds in its own folder
# (build for the program alone; build-dev, build-asan and build-fuzz for the tests). `make run`
# builds and starts the editor on a sample save; `make test` builds and runs every test (also
# under AddressSanitizer and UBSan, and the fuzz targets briefly), checks the Debian package,
# and runs the Windows build's tests under Wine.
JOBS  ?= $(shell nproc)
# The builds below are makes of their own; their folder changes are noise here.
MAKEFLAGS += --no-print-directory
BENCH = build-bench
FUZZ_SECONDS ?= 10
# make fuzz: how long each target runs, and which (all when empty), e.g.
# make fuzz FUZZ_TARGETS=fuzz_keys FUZZ_TIME=30
FUZZ_TIME ?= 300
FUZZ_TARGETS ?=
RELEASE = build
WINDOWS = build-windows
# Every folder that the targets below and the presets build in (CMakePresets.json): make clean
# removes them all.
BUILDS = $(RELEASE) build-dev build-asan build-fuzz $(WINDOWS) build-wine $(BENCH)

.PHONY: all help run test build dev unit e2e asan fuzz-smoke fuzz bench format format-check \
        layer-check deps-run dist deps-test deps-package clean fuzz-build package package-check \
        windows deps-windows package-windows windows-test

all: build

# The targets, as the README and CONTRIBUTING.md describe them.
help:
	@echo 'make [target]   (JOBS=$(JOBS) jobs; each target installs what it needs through apt-get)'
	@echo '  build          the program alone, optimised (build/veroedit); the default'
	@echo '  run            build, then start veroedit on a sample save in demo/'
	@echo '  test           the steps below in turn, each also after one fails, then the'
	@echo '                 summary line (tests: N passed, M failed, K skipped)'
	@echo '    format-check   clang-format 14 over the sources (make format reformats them)'
	@echo '    layer-check    the includes and system names that reach across the layers'
	@echo '    unit, e2e      the unit tests, the end-to-end tests (build-dev)'
	@echo '    asan           both under AddressSanitizer and UBSan (build-asan)'
	@echo '    fuzz-smoke     each fuzz target for FUZZ_SECONDS=$(FUZZ_SECONDS) s (build-fuzz)'
	@echo '    package-check  make package, then lintian, the man page, the package run unpacked'
	@echo '                   and built again in another folder to the same bytes'
	@echo '    windows-test   make windows, then its tests under Wine (tools/wine-tests)'
	@echo '  fuzz           the fuzz targets for FUZZ_TIME=$(FUZZ_TIME) s each, FUZZ_TARGETS or all'
	@echo '  package        the Debian package, build/package/veroedit_<version>_<arch>.deb'
	@echo '  windows        the Windows build with MinGW-w64 (build-windows)'
	@echo '  package-windows  the Windows zip, build-windows/veroedit-<version>-windows-x64.zip'
	@echo '  dev            the program and the tests, built, not run (build-dev)'
	@echo '  bench          the benchmarks (build-bench, bench/README.md)'
	@echo '  dist           the source release, veroedit-<version>.tar.gz'
	@echo '  clean          every build folder, demo/ and the tarball'
	@echo '  deps-run, deps-test, deps-package, deps-windows   only install what those need'

deps-run:
	@tools/install-deps run

deps-test:
	@tools/install-deps test

build: deps-run
	@tools/check-cmake
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

run: build
	@mkdir -p demo
	@test -f demo/sample.gsv || $(RELEASE)/veroedit-mksave --demo demo/sample.gsv
	cd demo && ../$(RELEASE)/veroedit

dev: deps-test
	@tools/check-cmake
	cmake --preset dev >/dev/null
	cmake --build --preset dev -j $(JOBS)

# The unit tests alone (in the test process, on the fakes), and the end-to-end tests alone (the
# real program in a pseudo-terminal, in tmux, with redirected streams); each keeps its results.
unit: dev
	@mkdir -p build-dev/unit
	ctest --preset dev -L unit -j $(JOBS) --output-junit $(CURDIR)/build-dev/unit/ctest-results.xml

e2e: dev
	@mkdir -p build-dev/e2e
	ctest --preset dev -L e2e -j $(JOBS) --output-junit $(CURDIR)/build-dev/e2e/ctest-results.xml

asan: deps-test
	@tools/check-cmake
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS) --output-junit $(CURDIR)/build-asan/ctest-results.xml

fuzz-build: deps-test
	@tools/check-cmake
	cmake --preset fuzz -DVEROEDIT_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

# A short, bounded run of every fuzz target, as the tests labelled fuzz (part of `make test`).
fuzz-smoke: fuzz-build
	ctest --preset fuzz -j $(JOBS) --output-junit $(CURDIR)/build-fuzz/ctest-results.xml

# The same targets for longer: FUZZ_TIME seconds each, FUZZ_TARGETS (names of tests/fuzz's
# targets, fuzz_keys say) or every one.
fuzz: fuzz-build
	tools/run-fuzzers build-fuzz $(FUZZ_TIME) $(FUZZ_TARGETS)

# The source release: veroedit-<version>.tar.gz here (tools/dist), the version NEWS.md's.
dist:
	@tools/dist

# veroedit_<version>_<arch>.deb in build/package.
package: build deps-package
	@rm -f $(RELEASE)/package/*.deb
	cd $(RELEASE) && umask 022 && cpack -G DEB >/dev/null
	@ls $(RELEASE)/package/*.deb

deps-package:
	@tools/install-deps package

# The Windows console build, cross-compiled with MinGW-w64: build-windows/veroedit.exe and
# build-windows/veroedit-mksave.exe, statically linked.
deps-windows:
	@tools/install-deps windows

windows: deps-windows
	@tools/check-cmake
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)

# build-windows/veroedit-<version>-windows-x64.zip: the program and a plain-text README.
package-windows: windows
	cd $(WINDOWS) && cpack -G ZIP >/dev/null
	@ls $(WINDOWS)/*.zip

# The Windows build's tests under Wine (part of `make test`): its unit tests, then veroedit.exe
# in the pseudo-terminal harness, built by tools/wine-tests in a Linux build of its own
# (build-wine).
windows-test: deps-test windows
	tools/wine-tests $(WINDOWS) $(JOBS)

# lintian on the package, then the package unpacked into a scratch root and run from there.
package-check: package
	tools/check-package $(RELEASE)/package

format-check: deps-test
	@tools/check-format

# Includes and system names that reach across the layers (src/platform alone talks to the system).
layer-check:
	@tools/check-layers

format: deps-test
	clang-format-14 -i $$(tools/check-format --list)

# Every step runs, also after one that failed, and the summary follows; then `make test` fails
# if any step did. The results of an earlier run are removed first, so that a step that
# fails before its tests run is not counted with old ones.
TEST_STEPS = format-check layer-check unit e2e asan fuzz-smoke package-check windows-test
TEST_RESULTS = build-dev/unit/ctest-results.xml build-dev/e2e/ctest-results.xml \
               build-asan/ctest-results.xml build-fuzz/ctest-results.xml \
               $(WINDOWS)/ctest-results.xml build-wine/ctest-results.xml
test:
	@rm -f $(TEST_RESULTS)
	@failed=""; \
	for step in $(TEST_STEPS); do $(MAKE) $$step || failed="$$failed $$step"; done; \
	tools/test-summary $(TEST_RESULTS) || failed="$${failed:- the summary}"; \
	if [ -n "$$failed" ]; then echo "make test: failed:$$failed" >&2; exit 1; fi

# The program as the release build makes it, with the benchmarks beside it.
bench: deps-test
	@tools/check-cmake
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	bench/run $(BENCH)

# The build folders, the demo folder of make run (its sample save and what the README's script
# leaves there) and a release's tarball. A Wine test run cut short can leave its read-only
# fixture immutable, which rm alone cannot remove.
clean:
	@chattr -R -i $(WINDOWS)/wine/drive_c/veroedit-fixtures 2>/dev/null || true
	rm -rf $(BUILDS) demo veroedit-*.tar.gz
