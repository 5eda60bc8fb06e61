# Quick start: `make run` builds and starts the simulator on the bundled
# track (`make run TRACK=NAME` on the shipped track tracks/more/NAME);
# `make test` builds and runs every test. Both install what is missing.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: deps bench-deps build run test sanitize bench format-check

deps:
	@sh tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# The build tree's launcher (packaging/quorvex.in) starts the simulator, on
# SDL 1.2's compatibility library when libsdl1.2-compat is installed, as the
# installed game does (QUORVEX_SDL=classic: the classic library).
run: build
	QUORVEX_TRACK= $(BUILD)/packaging/run/quorvex $(TRACK)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The renderer benchmark against llvmpipe and Allegro 4, which it installs
# first; BENCHFLAGS passes options, e.g. BENCHFLAGS="--frames 50".
bench-deps:
	@sh tools/install-deps.sh bench

bench: bench-deps build
	./$(BUILD)/bench/rasterbench $(BENCHFLAGS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEX_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The C++ sources laid out as .clang-format says (format a file with
# `clang-format -i FILE`).
format-check:
	@sh tools/install-deps.sh format
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# Installing and packaging (packaging/): `make package` builds the Debian
# package $(PACKAGE_BUILD)/quorvex_VERSION_ARCH.deb in a build of its own,
# for /usr, with Debian's build flags (hardening included), and checks it
# with lintian; `make test-compat` builds and runs every test against SDL
# 1.2's compatibility library on SDL 2, unpacked into
# $(COMPAT_BUILD)/sdl12-compat, so that libsdl1.2-dev stays installed.
PACKAGE_BUILD ?= build-package
COMPAT_BUILD ?= build-compat

.PHONY: package-deps package compat-deps test-compat

package-deps:
	@sh tools/install-deps.sh package

package: export DEB_BUILD_MAINT_OPTIONS = hardening=+all
package: package-deps
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
	    -DBUILD_TESTING=OFF \
	    -DCMAKE_C_FLAGS="$$(dpkg-buildflags --get CFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	    -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target shipped
	rm -f $(PACKAGE_BUILD)/quorvex_*.deb
	cd $(PACKAGE_BUILD) && cpack -G DEB
	lintian --info --display-info --fail-on error,warning $(PACKAGE_BUILD)/quorvex_*.deb

compat-deps:
	@sh tools/install-deps.sh compat

test-compat: compat-deps
	sh packaging/sdl12-compat.sh $(COMPAT_BUILD)/sdl12-compat $(MAKE) test BUILD=$(COMPAT_BUILD)

# The browser's build (tools/web): `make web` builds $(WEB_BUILD)/ with
# emscripten, the page index.html with quorvex.js, .wasm and .data, and
# qvrun.js for node; `make web-test` builds it and tests it in headless
# Chromium and against the desktop's qvrun. emcc needs node's modules of
# Debian's packages (acorn) where node itself is not Debian's.
WEB_BUILD ?= build-web
export NODE_PATH := /usr/share/nodejs$(if $(NODE_PATH),:$(NODE_PATH))

.PHONY: web-deps web web-test

web-deps:
	@sh tools/install-deps.sh web

web: web-deps
	emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(WEB_BUILD) -j $(JOBS) --target quorvexweb qvrun

web-test: build web
	sh tests/web/run.sh $(BUILD) $(WEB_BUILD)
