# Front door: make build | test | run [P=iotest1] [ARGS='...'] | bench | fuzz [FUZZ_SECONDS=N] [FUZZ_TARGETS=...] | soak [SOAK_KEYS=N]
#             | module [KVER=...] | install [PREFIX=/usr/local] [DESTDIR=...] | uninstall (the same) | deb
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_TARGETS ?= line_entry device_register
SOAK_KEYS ?= 2000000
P ?= iotest3
ARGS ?=
JOBS ?= $(shell nproc)

# Debian packages the build and the tests need, with a file or command that shows each is there.
DEPS := cmake:cmake ninja-build:ninja g++:g++ libgtest-dev:/usr/include/gtest/gtest.h \
        libbenchmark-dev:/usr/include/benchmark/benchmark.h libncurses-dev:/usr/include/ncursesw/ncurses.h \
        tmux:tmux clang:clang++ scdoc:scdoc groff-base:groff man-db:man \
        dpkg-dev:dpkg-buildpackage debhelper:dh dh-dkms:dh_dkms lintian:lintian libcomedi-dev:/usr/include/comedilib.h
# The kernel module's headers and the VM test's packages. KVER is the kernel that the VM test
# boots and `make module` builds for (KVER=$$(uname -r) for the running one): the version
# Debian's kernel package depends on now, looked up once per make run.
KVER ?= $(eval KVER := $(shell sh tools/kernel_version.sh))$(KVER)
MODULE_DEPS = linux-headers-$(KVER):/usr/src/linux-headers-$(KVER)/Makefile
VM_DEPS = qemu-system-x86:qemu-system-x86_64 busybox-static:/bin/busybox cpio:cpio kmod:/sbin/modinfo
# The fuzzer runtime of the clang installed, in either of clang's layouts for its
# runtimes; the package is named after clang's major version (libclang-rt-14-dev).
FUZZER_RUNTIME = libclang-rt-$$(clang++ -dumpversion | cut -d. -f1)-dev:"$$(clang++ -print-runtime-dir)/libclang_rt.fuzzer.a $$(clang++ -print-file-name=libclang_rt.fuzzer-$$(uname -m).a)"
# Sanitizer reports end the test process with a failure; leaks are reported too.
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# make install's destination, and its record of the files it put there (one per destination,
# so that make uninstall removes exactly those).
PREFIX ?= /usr/local
DESTDIR ?=
INSTALL_ROOT = $(abspath $(DESTDIR)/$(PREFIX))
MANIFEST = $(BUILD)/install_manifests/$(subst /,_,$(INSTALL_ROOT)).txt
# The project's version, in one place: CMakeLists.txt's project().
VERSION := $(shell sed -n 's/^project.iotest VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
DEB_DIR = $(BUILD)/deb

.PHONY: deps configure build test run bench clean sanitize-build fuzz-build fuzz soak module install uninstall deb

# Installs (as root) or names the missing ones of package:probe...; a probe is a command, or
# one or more paths of which one must exist.
define install_missing
missing=""; for d in $(1); do pkg=$${d%%:*}; probe=$${d#*:}; found=""; \
  case "$$probe" in /*) for p in $$probe; do [ -e "$$p" ] && found=1; done;; \
  *) command -v "$$probe" >/dev/null 2>&1 && found=1;; esac; [ -n "$$found" ] || missing="$$missing $$pkg"; done; \
if [ -n "$$missing" ]; then \
  if [ "$$(id -u)" = 0 ]; then echo "installing:$$missing"; \
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
  else echo "missing packages; run: sudo apt-get install -y$$missing"; exit 1; fi; fi
endef

deps:
	@$(call install_missing,$(DEPS))
	@$(call install_missing,$(FUZZER_RUNTIME))
	@$(call install_missing,$(VM_DEPS) $(MODULE_DEPS))

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The unit and headless tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# (end-to-end tests run against the normal build only).
sanitize-build: deps
	@[ -f $(ASAN_BUILD)/build.ninja ] || cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Sanitize \
	  -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1" -DIOTEST_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# The libFuzzer targets (clang), in a folder of its own: line entry, and the card and 8259 registers.
fuzz-build: deps
	@[ -f $(FUZZ_BUILD)/build.ninja ] || CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIOTEST_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target line_entry_fuzz device_register_fuzz

test: build sanitize-build fuzz-build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) -LE e2e
	@cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS) -L fuzz

# Fuzzes each of FUZZ_TARGETS for FUZZ_SECONDS in turn; new inputs collect in
# $(FUZZ_BUILD)/corpus_<target>, a crash as $(FUZZ_BUILD)/<target>-crash-*: keep it in
# hardening/<target>_corpus/ as a regression case.
MAX_LEN_line_entry := 512
MAX_LEN_device_register := 2048
fuzz: fuzz-build
	@$(foreach t,$(FUZZ_TARGETS),mkdir -p $(FUZZ_BUILD)/corpus_$(t) && \
	  $(FUZZ_BUILD)/bin/$(t)_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=$(MAX_LEN_$(t)) -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_BUILD)/$(t)- $(FUZZ_BUILD)/corpus_$(t) hardening/$(t)_corpus &&) true

# Key storms of SOAK_KEYS keys through each program, also under the sanitizers.
soak: build sanitize-build
	@IOTEST_STORM_KEYS=$(SOAK_KEYS) $(BUILD)/bin/hardening_test --gtest_filter='*KeyStorm.*'
	@$(SANITIZER_ENV) IOTEST_STORM_KEYS=$$(( $(SOAK_KEYS) / 10 )) $(ASAN_BUILD)/bin/hardening_test --gtest_filter='*KeyStorm.*'

# The card's interrupt module, built by kbuild in $(BUILD)/module (a copy of kernel/, so the
# sources' folder stays clean): $(BUILD)/module/iotest_uio.ko.
module:
	@[ -n "$(KVER)" ] || exit 1
	@$(call install_missing,$(MODULE_DEPS))
	@mkdir -p $(BUILD)/module && cp kernel/iotest_uio.c kernel/Kbuild kernel/dkms.conf $(BUILD)/module/
	@$(MAKE) -s -C /usr/src/linux-headers-$(KVER) M=$(abspath $(BUILD))/module modules

install: build
	@DESTDIR=$(abspath $(DESTDIR)) cmake --install $(BUILD) --prefix $(PREFIX) --strip >/dev/null
	@mkdir -p $(dir $(MANIFEST)) && cp $(BUILD)/install_manifest.txt $(MANIFEST)
	@echo "installed in $(INSTALL_ROOT)"

# Removes the files of the last make install to the same destination, and the folders
# that are the project's own once they are empty.
uninstall:
	@[ -f $(MANIFEST) ] || { echo "no make install to $(INSTALL_ROOT) recorded in $(BUILD)"; exit 1; }
	@sed 's|^|$(abspath $(DESTDIR))|' $(MANIFEST) | tr '\n' '\0' | xargs -0 rm -f
	@for d in share/doc/iotest/examples share/doc/iotest src/iotest-uio-$(VERSION); do \
	  [ ! -d $(INSTALL_ROOT)/$$d ] || rmdir --ignore-fail-on-non-empty $(INSTALL_ROOT)/$$d; done
	@rm -f $(MANIFEST)

# The Debian packages iotest and iotest-uio-dkms, built by dpkg-buildpackage from a copy of the
# tree's files (git's, else all but the build folders; so the tree stays clean) into $(DEB_DIR),
# then checked by lintian.
deb: deps
	@rm -rf $(DEB_DIR) && mkdir -p $(DEB_DIR)/iotest-$(VERSION)
	@if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then git ls-files -z --cached --others --exclude-standard; \
	  else find . \( -path './build*' -o -path ./.git \) -prune -o ! -type d -print0; fi | \
	  tar --null --ignore-failed-read -T - -cf - | tar -xf - -C $(DEB_DIR)/iotest-$(VERSION)
	@cd $(DEB_DIR)/iotest-$(VERSION) && DEB_BUILD_OPTIONS=parallel=$(JOBS) dpkg-buildpackage -us -uc -b \
	  >../build.log 2>&1 || { tail -40 ../build.log; exit 1; }
	@cd $(DEB_DIR) && lintian --info --display-level '>=warning' *.changes
	@ls $(DEB_DIR)/*.deb

run: build
	@$(BUILD)/bin/$(P) $(ARGS)

# The figures that need a real kernel (the panel on Comedi's test driver) come from one
# boot of the test VM after the others.
bench: build
	@$(BUILD)/bin/bench
	@cd $(BUILD) && ctest -R '^vm_prepare$$' >/dev/null || { echo "the test VM could not be prepared (ctest -R vm_prepare)"; exit 1; }
	@sh vm/run_vm_test.sh boot comedi_bench $(BUILD) | grep -E '^(comedi panel|FAIL)'

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
