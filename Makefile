# Front door: make build | test | run [P=iotest1] [ARGS='...'] | bench
BUILD ?= build
P ?= iotest3
ARGS ?=
JOBS ?= $(shell nproc)

# Debian packages the build and the tests need, with a file or command that shows each is there.
DEPS := cmake:cmake ninja-build:ninja g++:g++ libgtest-dev:/usr/include/gtest/gtest.h \
        libbenchmark-dev:/usr/include/benchmark/benchmark.h libncurses-dev:/usr/include/ncursesw/ncurses.h \
        tmux:tmux

.PHONY: deps configure build test run bench clean

deps:
	@missing=""; for d in $(DEPS); do pkg=$${d%%:*}; probe=$${d#*:}; \
	  case "$$probe" in /*) [ -e "$$probe" ] || missing="$$missing $$pkg";; \
	  *) command -v "$$probe" >/dev/null 2>&1 || missing="$$missing $$pkg";; esac; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then echo "installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	  else echo "missing packages; run: sudo apt-get install -y$$missing"; exit 1; fi; fi

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	@$(BUILD)/bin/$(P) $(ARGS)

bench: build
	@$(BUILD)/bin/bench

clean:
	rm -rf $(BUILD)
