# The two commands: `make run` and `make test`. Each installs what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD := build
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 20

.PHONY: all deps build test unit-asan e2e-asan soak fuzz-build fuzz fuzz-smoke run bench clean

all: build

deps:
	@scripts/install-deps.sh build test

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

# Everything: unit, real-GL and end-to-end tests; the unit tests and the program itself again
# under ASan+UBSan+LSan; a short fuzzing smoke run; the Windows build under Wine; the release
# archives, unpacked and run; the browser build in headless Chromium.
test: build unit-asan e2e-asan fuzz-smoke test-windows test-package test-web
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

unit-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DBUMPDEMO_SANITIZE=ON >/dev/null
	cmake --build build-asan -j$(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest --output-on-failure -j$(JOBS) -L unit

# The end-to-end suite against the sanitizer build of the program (build-asan/bumpdemo): any
# sanitizer report fails it (tests/e2e/lsan.supp names the only leaks let through).
e2e-asan: unit-asan
	cd build-asan && ctest --output-on-failure -j$(JOBS) -L sanitized

# A key storm on a private Xvfb (SOAK_MINUTES, 10 by default), watching memory, descriptors and
# threads. Not part of `make test`.
SOAK_MINUTES ?= 10
soak: build
	/usr/bin/python3 scripts/soak.py --bin $(BUILD)/bumpdemo --minutes $(SOAK_MINUTES)

fuzz-build: deps
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUMPDEMO_FUZZ=ON \
	    -DBUMPDEMO_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
	cmake --build build-fuzz -j$(JOBS) --target tga_fuzzer heightmap_fuzzer

fuzz: fuzz-build
	mkdir -p build-fuzz/corpus build-fuzz/corpus-heightmap
	build-fuzz/fuzz/tga_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    build-fuzz/corpus fuzz/corpus/tga
	build-fuzz/fuzz/heightmap_fuzzer -max_total_time=$(FUZZ_SECONDS) -malloc_limit_mb=256 \
	    -print_final_stats=1 build-fuzz/corpus-heightmap fuzz/corpus/heightmap

fuzz-smoke: fuzz-build
	mkdir -p build-fuzz/smoke build-fuzz/smoke-heightmap
	build-fuzz/fuzz/tga_fuzzer -max_total_time=$(FUZZ_SMOKE_SECONDS) -print_final_stats=1 \
	    build-fuzz/smoke fuzz/corpus/tga 2>&1 | tail -n 12; test $${PIPESTATUS[0]} -eq 0
	build-fuzz/fuzz/heightmap_fuzzer -max_total_time=$(FUZZ_SMOKE_SECONDS) -malloc_limit_mb=256 \
	    -print_final_stats=1 build-fuzz/smoke-heightmap fuzz/corpus/heightmap 2>&1 | tail -n 12; \
	    test $${PIPESTATUS[0]} -eq 0

.PHONY: gles

# The program on OpenGL ES 3 (the GL 1.1 layer of host/gles under it): build-gles/bumpdemo.
# `make test` tests it as build/bumpdemo-gles, built from the same sources.
gles: deps
	cmake -S . -B build-gles -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUMPDEMO_GLES=ON \
	    -DBUMPDEMO_TESTS=OFF >/dev/null
	cmake --build build-gles -j$(JOBS) --target bumpdemo

.PHONY: windows test-windows

# The 32-bit Windows build (mingw-w64), self-contained .exe files: build-windows/bumpdemo.exe and
# build-windows/maketextures.exe.
windows: deps
	@scripts/install-deps.sh windows
	cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build-windows -j$(JOBS)

# The Windows build under Wine (its own prefix) on a private Xvfb, pictures compared with the
# Linux build's.
test-windows: build windows
	/usr/bin/python3 tests/windows/demo_wine.py --exe build-windows/bumpdemo.exe \
	    --linux-bin $(BUILD)/bumpdemo --maketextures-exe build-windows/maketextures.exe

# The demo. With a display it opens the window; without one it runs on a private Xvfb,
# tours the modes with real key presses and saves screenshots.
# Only the program and the texture tool are built for it, not the tests.
run: program
	scripts/run-demo.sh

.PHONY: program package test-package

program: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j$(JOBS) --target bumpdemo maketextures

# The release archives: dist/bumpdemo-VERSION-linux-x86_64.tar.gz and dist/bumpdemo-VERSION-win32.zip
# (VERSION from git describe unless given: make package VERSION=1.0).
PACKAGE_VERSION = $(shell /usr/bin/python3 scripts/package.py --print-version $(if $(VERSION),--version '$(VERSION)'))

package: program windows
	/usr/bin/python3 scripts/package.py --version '$(PACKAGE_VERSION)'

# Each archive unpacked into a fresh folder and run there: Linux on Xvfb, Windows under Wine.
test-package: package
	/usr/bin/python3 tests/package/package_test.py \
	    --tar dist/bumpdemo-$(PACKAGE_VERSION)-linux-x86_64.tar.gz \
	    --zip dist/bumpdemo-$(PACKAGE_VERSION)-win32.zip

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUMPDEMO_BENCH=ON -DBUMPDEMO_TESTS=OFF >/dev/null
	cmake --build build-bench -j$(JOBS)
	scripts/run-benchmarks.sh build-bench

.PHONY: web web-build test-web bench-web

# Debian's emcc runs its optimiser on the node modules Debian packaged (acorn).
EMENV := NODE_PATH=/usr/share/nodejs
WEB_PORT ?= 8000

# The program in the browser (WebGL 2): build-web/site holds the page, the program (.js and
# .wasm) and the sample textures made by the native texture tool.
web-build: build
	@scripts/install-deps.sh web
	$(EMENV) emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release >/dev/null
	$(EMENV) cmake --build build-web -j$(JOBS)
	mkdir -p build-web/site/textures
	$(BUILD)/maketextures --out build-web/site/textures >/dev/null

# Serves the page on 127.0.0.1 only.
web: web-build
	@echo "The demonstration: http://127.0.0.1:$(WEB_PORT)/  (Ctrl+C stops the server)"
	/usr/bin/python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory build-web/site

# Headless Chromium (WebGL 2 on SwiftShader) over the DevTools protocol, against the page
# served on 127.0.0.1; pictures compared with the Linux build's on a private Xvfb.
test-web: web-build
	/usr/bin/python3 tests/web/web_test.py --site build-web/site --probe-site build-web/probe-site \
	    --linux-bin $(BUILD)/bumpdemo

# The page's frame rate against a hand-written WebGL 2 page, download size, start-up time.
bench-web: web-build
	/usr/bin/python3 bench/web/bench_web.py --site build-web/site

clean:
	rm -rf build build-asan build-fuzz build-bench build-windows build-gles build-web dist
