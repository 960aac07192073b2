# The two commands: `make run` and `make test`. Each installs what is missing first.
# README.md lists every target; CMakePresets.json describes the build trees.

SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc)
PYTHON := /usr/bin/python3
# What the Python runners share (scripts/harness).
export PYTHONPATH := $(CURDIR)/scripts$(if $(PYTHONPATH),:$(PYTHONPATH))
# The default preset's tree: the program, the texture tool and the tests.
BUILD := build
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 20
SOAK_MINUTES ?= 10
WEB_PORT ?= 8000
# Debian's emcc runs its optimiser on the node modules Debian packaged (acorn).
EMENV := NODE_PATH=/usr/share/nodejs
# The release archives' version: git describe unless given (make package VERSION=1.0).
PACKAGE_VERSION = $(shell $(PYTHON) scripts/package.py --print-version $(if $(VERSION),--version '$(VERSION)'))

# Configures the tree of a preset: CMake's warnings and messages show, its status lines do not.
configure = cmake --preset $(1) --log-level=NOTICE

.PHONY: all deps program build layer-i386 run test unit-asan e2e-asan fuzz-build fuzz-smoke fuzz gles windows test-windows package test-package web-build web test-web bench bench-web soak clean

all: build

deps:
	@scripts/install-deps.sh build test

# Only the program and the texture tool: what `make run` and `make package` need.
program: deps
	$(call configure,default)
	cmake --build $(BUILD) -j$(JOBS) --target bumpdemo maketextures

build: program layer-i386
	cmake --build $(BUILD) -j$(JOBS)

# The combiner layer for 32-bit programs and its era-style test program (build-i386/).
layer-i386: deps
	@scripts/install-deps.sh i386
	$(call configure,i386)
	cmake --build build-i386 -j$(JOBS)

# The demo. With a display it opens the window; without one it runs on a private Xvfb,
# tours the modes with real key presses and saves screenshots.
run: program
	scripts/run-demo.sh

# Everything: unit, real-GL and end-to-end tests; the unit tests and the program itself again
# under ASan+UBSan+LSan; a short fuzzing smoke run; the Windows build under Wine; the release
# archives, unpacked and run; the browser build in headless Chromium.
test: build unit-asan e2e-asan fuzz-smoke test-windows test-package test-web
	cd build-i386 && ctest --output-on-failure -j$(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

unit-asan: deps
	$(call configure,asan)
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest --output-on-failure -j$(JOBS) -L unit

# The end-to-end suite against the sanitizer build of the program (build-asan/bumpdemo): any
# sanitizer report fails it (tests/e2e/lsan.supp names the only leaks let through).
e2e-asan: unit-asan
	cd build-asan && ctest --output-on-failure -j$(JOBS) -L sanitized

fuzz-build: deps
	$(call configure,fuzz)
	cmake --build build-fuzz -j$(JOBS) --target tga_fuzzer heightmap_fuzzer

fuzz-smoke: fuzz-build
	mkdir -p build-fuzz/smoke build-fuzz/smoke-heightmap
	build-fuzz/fuzz/tga_fuzzer -max_total_time=$(FUZZ_SMOKE_SECONDS) -print_final_stats=1 \
	    build-fuzz/smoke fuzz/corpus/tga 2>&1 | tail -n 12; test $${PIPESTATUS[0]} -eq 0
	build-fuzz/fuzz/heightmap_fuzzer -max_total_time=$(FUZZ_SMOKE_SECONDS) -malloc_limit_mb=256 \
	    -print_final_stats=1 build-fuzz/smoke-heightmap fuzz/corpus/heightmap 2>&1 | tail -n 12; \
	    test $${PIPESTATUS[0]} -eq 0

fuzz: fuzz-build
	mkdir -p build-fuzz/corpus build-fuzz/corpus-heightmap
	build-fuzz/fuzz/tga_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    build-fuzz/corpus fuzz/corpus/tga
	build-fuzz/fuzz/heightmap_fuzzer -max_total_time=$(FUZZ_SECONDS) -malloc_limit_mb=256 \
	    -print_final_stats=1 build-fuzz/corpus-heightmap fuzz/corpus/heightmap

# The program on OpenGL ES 3 (the GL 1.1 layer of host/gles under it): build-gles/bumpdemo.
# `make test` tests it as build/bumpdemo-gles, built from the same sources.
gles: deps
	$(call configure,gles)
	cmake --build build-gles -j$(JOBS) --target bumpdemo

# The 32-bit Windows build (mingw-w64), self-contained .exe files: build-windows/bumpdemo.exe and
# build-windows/maketextures.exe.
windows: deps
	@scripts/install-deps.sh windows
	$(call configure,windows)
	cmake --build build-windows -j$(JOBS)

# The Windows build under Wine (a prefix of its own) on private Xvfb servers: the end-to-end
# cases on bumpdemo.exe, then what only Wine shows.
test-windows: build windows
	$(PYTHON) tests/e2e/demo_e2e.py --launcher wine --bin build-windows/bumpdemo.exe \
	    --maketextures build-windows/maketextures.exe --xclose $(BUILD)/tests/e2e/xclose
	$(PYTHON) tests/windows/demo_wine.py --exe build-windows/bumpdemo.exe \
	    --maketextures-exe build-windows/maketextures.exe \
	    --linux-bin $(BUILD)/bumpdemo --linux-maketextures $(BUILD)/maketextures

# The release archives: dist/bumpdemo-VERSION-linux-x86_64.tar.gz and
# dist/bumpdemo-VERSION-win32.zip.
package: program windows
	$(PYTHON) scripts/package.py --version '$(PACKAGE_VERSION)'

# Each archive unpacked into a fresh folder and run there: Linux on Xvfb, Windows under Wine.
test-package: package
	$(PYTHON) tests/package/package_test.py \
	    --tar dist/bumpdemo-$(PACKAGE_VERSION)-linux-x86_64.tar.gz \
	    --zip dist/bumpdemo-$(PACKAGE_VERSION)-win32.zip

# The program in the browser (WebGL 2): build-web/site holds the page, the program (.js and
# .wasm) and the sample textures made by the native texture tool.
web-build: program
	@scripts/install-deps.sh web
	$(EMENV) emcmake $(call configure,web)
	$(EMENV) cmake --build build-web -j$(JOBS)
	mkdir -p build-web/site/textures
	$(BUILD)/maketextures --out build-web/site/textures >/dev/null
	$(PYTHON) scripts/precompress.py build-web/site

# Serves the page on 127.0.0.1 only: brotli or gzip as the browser accepts, revalidated caching.
web: web-build
	$(PYTHON) scripts/site_server.py build-web/site --port $(WEB_PORT)

# Headless Chromium (WebGL 2 on SwiftShader) over the DevTools protocol, against the page
# served on 127.0.0.1; pictures compared with the Linux build's on a private Xvfb; then the
# page's panel (how the picture is made).
test-web: web-build
	$(PYTHON) tests/web/web_test.py --site build-web/site --probe-site build-web/probe-site \
	    --linux-bin $(BUILD)/bumpdemo
	$(PYTHON) tests/web/panel_test.py --site build-web/site

bench: deps
	@scripts/install-deps.sh bench
	$(call configure,bench)
	cmake --build build-bench -j$(JOBS)
	scripts/run-benchmarks.sh build-bench

# The page's frame rate against a hand-written WebGL 2 page and with its panel open against
# closed, download size, start-up time.
bench-web: web-build
	$(PYTHON) bench/web/bench_web.py --site build-web/site

# A key storm on a private Xvfb (SOAK_MINUTES), watching memory, descriptors and threads.
# Not part of `make test`.
soak: program
	$(PYTHON) scripts/soak.py --bin $(BUILD)/bumpdemo --minutes $(SOAK_MINUTES)

# Every build tree and the release archives (run/ keeps your textures, shots/ the screenshots).
clean:
	rm -rf $(BUILD) build-*/ dist
