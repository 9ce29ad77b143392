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

.PHONY: all bootstrap build test soak server-soak demo readme-pictures bench fuzz tsan install clean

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

# A newcomer reads a short account of what was made and how to play; every
# step's own output (the kit's whole listing among it) goes to DEMO_LOG,
# which a failing step shows the end of.
DEMO := build/demo-data
DEMO_LOG := build/demo.log
BIN := build/release/bin
HEADLESS := KESTRA_VIDEO=headless KESTRA_AUDIO=headless KESTRA_CLOCK=step:10
demo_step = echo "== $(1)" >>$(DEMO_LOG); { $(2); } >>$(DEMO_LOG) 2>&1 || \
  { echo "make demo: $(1) failed; the end of $(DEMO_LOG):"; tail -n 30 $(DEMO_LOG); exit 1; }
demo: build
	@rm -f $(DEMO_LOG)
	@echo "Making the demo data and playing it (every step's output: $(DEMO_LOG)) ..."
	@$(call demo_step,the demo data,$(BIN)/kdata demo $(DEMO))
	@$(call demo_step,the kit's listing of the data,$(BIN)/kdata show $(DEMO))
	@$(call demo_step,the test screens,$(BIN)/kdata screen $(DEMO) --png $(DEMO)/testscreen.png && \
	  $(BIN)/kdata screen $(DEMO) --page 2 --png $(DEMO)/testscreen2.png)
	@$(call demo_step,the dialog screens,$(BIN)/kdata ui $(DEMO) all --png $(DEMO))
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $(call demo_step,the test screen in a window,$(BIN)/kdata screen $(DEMO) --window --seconds 5); fi
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $(call demo_step,the main menu in a window,$(BIN)/kdata ui $(DEMO) menu --window --seconds 10); fi
	@rm -rf $(DEMO)/kestra2 $(DEMO)/play && mkdir -p $(DEMO)/kestra2 $(DEMO)/play
	@$(call demo_step,kestra2 to its main menu,$(HEADLESS) $(BIN)/kestra2 --data $(DEMO) --play scripts/demo-menu.play --frames $(DEMO)/kestra2)
	@$(call demo_step,the demo campaign played headless,$(HEADLESS) $(BIN)/kestra2 -800 --data $(DEMO) --play data/demo/campaign.play --frames $(DEMO)/play)
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $(call demo_step,kestra2 in a window,$(BIN)/kestra2 -window -800 --data $(DEMO) --seconds 10); fi
	@$(call demo_step,a network game: kestra-server and kestra2 joining it,scripts/watch-demo $(BIN) $(DEMO) 10)
	@echo "Made:"
	@echo "  the programs          $(BIN)/ (kestra2, kestra-server, kestra-bot, kdata)"
	@echo "  the demo data         $(DEMO)/ (what the kit made: $(DEMO_LOG))"
	@echo "  the kit's screens     $(DEMO)/testscreen.png, $(DEMO)/testscreen2.png, $(DEMO)/ui-*.png"
	@echo "  the main menu         $(DEMO)/kestra2/kestra2-menu.png"
	@echo "  the campaign played   $(DEMO)/play/ ($$(ls $(DEMO)/play/*.png | wc -l) frames, from the main menu to the hall of fame)"
	@echo "  a network game        $(DEMO)/watch/frames/ ($$(ls $(DEMO)/watch/frames/*.png 2>/dev/null | wc -l) frames)"
	@echo "To play, in a window at 800x600:"
	@echo "  $(BIN)/kestra2 -window -800 --data $(DEMO)"
	@echo "README.md tells the rest: the mouse and the keys, the missions, network games."

# The README's pictures made again by their script, on fresh demo data and
# settings, as the test that compares them plays it.
PICTURES_RUN := build/readme-pictures
readme-pictures: build
	@rm -rf $(PICTURES_RUN) && mkdir -p $(PICTURES_RUN)/config $(PICTURES_RUN)/frames
	@$(BIN)/kdata demo $(PICTURES_RUN)/data >$(PICTURES_RUN)/kdata.log 2>&1 || { cat $(PICTURES_RUN)/kdata.log; exit 1; }
	@cd $(PICTURES_RUN) && env -u DISPLAY -u WAYLAND_DISPLAY $(HEADLESS) KESTRA_CONFIG_DIR=$(CURDIR)/$(PICTURES_RUN)/config \
	  $(CURDIR)/$(BIN)/kestra2 -800 --data data --play $(CURDIR)/scripts/readme-pictures.play --frames frames >play.log 2>&1 || \
	  { cat play.log; exit 1; }
	@for p in main-menu mission town; do cp $(PICTURES_RUN)/frames/$$p.png docs/pictures/$$p.png; done
	@echo "docs/pictures/: main-menu.png, mission.png and town.png made again"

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
