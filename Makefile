# The two set-up commands are `make demo` and `make test`; the rest are for developers.
JOBS ?= $(shell nproc)
GEN  := -G Ninja
CCACHE := $(shell command -v ccache 2>/dev/null)
ifneq ($(CCACHE),)
  GEN += -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
endif
# Paths are hashed relative to the clone, so a fresh clone in another folder
# hits the objects of the machine's earlier builds.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= true
# A hung test fails by name after this many seconds instead of eating the run.
CTEST_TIMEOUT ?= 300
# Twice as many tests as cores: the long process tests mostly wait on their
# peers' clocks (a tenth to a fifth of a core each), so they overlap the
# busy ones; the tests timed to the millisecond run alone (SERIAL).
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
CTEST := ctest --output-on-failure -j $(TEST_JOBS) --timeout $(CTEST_TIMEOUT)
# The sanitizer tree is built by clang (bootstrap installs it): its sanitized
# builds take well under half of GCC's time, and its checker finds what GCC's
# misses. The release tree keeps GCC, so every run builds with both.
SAN_COMPILERS := $(if $(shell command -v clang++ 2>/dev/null),CC=clang CXX=clang++,)

.PHONY: all bootstrap build test soak server-soak demo bench fuzz tsan install clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS)

test: bootstrap
	$(SAN_COMPILERS) cmake -S . -B build/test $(GEN) -DCMAKE_BUILD_TYPE=Debug -DKESTRA_SANITIZE=address
	cmake --build build/test -j $(JOBS)
	cd build/test && ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  $(CTEST)
	@# The release allocator and optimiser too: a test that leans on the sanitizer's shows here.
	cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS)
	cd build/release && $(CTEST)

# The world runner's long fights on many more seeds than `make test` takes,
# with the default share of casters and with every recruit casting.
SOAK_SEEDS ?= 200
SOAK_TURNS ?= 300
soak: bootstrap
	$(SAN_COMPILERS) cmake -S . -B build/test $(GEN) -DCMAKE_BUILD_TYPE=Debug -DKESTRA_SANITIZE=address
	cmake --build build/test -j $(JOBS) --target kestra-worldrun
	@mkdir -p build/soak
	@for s in $$(seq 1 $(SOAK_SEEDS)); do echo "$$s 20"; echo "$$s 100"; done | \
	  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  xargs -P $(JOBS) -n 2 sh -c 'build/test/bin/kestra-worldrun --seed $$0 --casters $$1 --turns $(SOAK_TURNS) \
	    >build/soak/$$0-$$1.out 2>build/soak/$$0-$$1.err || { echo "seed $$0 casters $$1 failed: build/soak/$$0-$$1.err"; exit 255; }'
	@echo "soak: $(SOAK_SEEDS) seeds x 2 caster shares x $(SOAK_TURNS) turns, no fault"

# kestra-server with sixteen kestra-bot players through a map change every two
# minutes for ten minutes (BOTS, MINUTES, ROTATE_SECONDS change it).
server-soak: bootstrap
	$(SAN_COMPILERS) cmake -S . -B build/test $(GEN) -DCMAKE_BUILD_TYPE=Debug -DKESTRA_SANITIZE=address
	cmake --build build/test -j $(JOBS) --target kestra-server kestra-bot kdata
	scripts/server-soak build/test

tsan: bootstrap
	cmake -S . -B build/tsan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DKESTRA_SANITIZE=thread
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1 $(CTEST) -L threads

demo: build
	build/release/bin/kdata demo build/demo-data
	build/release/bin/kdata show build/demo-data
	build/release/bin/kdata screen build/demo-data --png build/demo-data/testscreen.png >/dev/null
	build/release/bin/kdata screen build/demo-data --page 2 --png build/demo-data/testscreen2.png >/dev/null
	@echo "test screen: build/demo-data/testscreen.png"
	build/release/bin/kdata ui build/demo-data all --png build/demo-data >/dev/null
	@echo "dialog screens: build/demo-data/ui-*.png"
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then build/release/bin/kdata screen build/demo-data --window --seconds 5 >/dev/null; fi
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then build/release/bin/kdata ui build/demo-data menu --window --seconds 10 >/dev/null; fi
	@# The game program: headless to its main menu (a picture of it), and in a window when there is a display.
	@rm -rf build/demo-data/kestra2 && mkdir -p build/demo-data/kestra2
	KESTRA_VIDEO=headless KESTRA_CLOCK=step:10 build/release/bin/kestra2 --data build/demo-data --play scripts/demo-menu.play --frames build/demo-data/kestra2
	@echo "kestra2 main menu: build/demo-data/kestra2/kestra2-menu.png"
	@# The game played headless: the demo campaign from the main menu to the hall of fame.
	@rm -rf build/demo-data/play && mkdir -p build/demo-data/play
	KESTRA_VIDEO=headless KESTRA_CLOCK=step:10 build/release/bin/kestra2 -800 --data build/demo-data --play data/demo/campaign.play --frames build/demo-data/play
	@echo "the demo campaign played: build/demo-data/play/*.png"
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then build/release/bin/kestra2 -window -800 --data build/demo-data --seconds 10; fi
	@# The main job: a local server on the demo map, and kestra2 joining it.
	scripts/watch-demo build/release/bin build/demo-data 10

# The release tree into PREFIX: the programs in bin/, libscenario.so in lib/,
# the demo data in share/kestra2/, the desktop entry and its icon under
# share/. DESTDIR puts the whole tree under a staging folder. A configured
# tree is not configured again, so `sudo make install` after `make build`
# builds nothing as root; only what is installed is built.
PREFIX ?= /usr/local
INSTALLED := kestra2 scenario kestra-server kestra-bot kdata
install:
	@if [ ! -f build/release/build.ninja ]; then $(MAKE) build; fi
	cmake --build build/release -j $(JOBS) --target $(INSTALLED)
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

bench: build
	@for b in build/release/bench/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done

FUZZ_SECONDS ?= 20
# Each target for FUZZ_SECONDS on its corpus, seeded from the demo data that
# the fuzz tree's kdata writes; the run stops at the first report.
fuzz: bootstrap
	CC=clang CXX=clang++ cmake -S . -B build/fuzz $(GEN) -DCMAKE_BUILD_TYPE=Debug -DKESTRA_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS) --target fuzzers kdata
	rm -rf build/fuzz/demo-data
	build/fuzz/bin/kdata demo build/fuzz/demo-data >/dev/null
	scripts/run-fuzzers build/fuzz/fuzz build/fuzz build/fuzz/demo-data $(FUZZ_SECONDS)

clean:
	rm -rf build
