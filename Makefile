# Quick start: `make run` builds and starts the simulator on the bundled
# track; `make test` builds and runs every test. Both install what is missing.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: deps bench-deps build run test sanitize bench

deps:
	@sh tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/app/quorvex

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
