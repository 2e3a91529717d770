# The two everyday commands are `make play` and `make test`.
BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
# Every Debian package the build and the tests need on a fresh machine:
# zlib1g-dev is named though nothing includes zlib, because the door links
# libtelnet statically and libtelnet's archive needs libz.a; python3 draws
# the screens, and a test checks data/ against its drawing; binkd carries
# the league's packets between boards in a test, and chromium (headless)
# renders the web pages in another.
PACKAGES := cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libtelnet-dev zlib1g-dev libvterm-dev socat inetutils-telnet python3 \
            binkd chromium
RUNDIR   ?= run
# More cmake settings for the build folder, e.g. CMAKE_ARGS=-DCASINO_WERROR=ON.
CMAKE_ARGS ?=
# The sanitizer build of the unit tests (make test-sanitize).
SANITIZE_BUILD ?= build-asan
UNIT_TESTS := platform_tests door_tests console_tests table_tests casino_tests games_tests

PREFIX   ?= /usr/local

.PHONY: all deps configure build test test-sanitize play install bench soak fuzz clean

all: build

# Installs what is missing with apt-get when run as root; otherwise prints
# the command for root to run (a minimal Debian has no sudo). Services the
# packages bring are not started (binkd's would answer on every address
# with its sample configuration; the tests run binkd of their own on
# loopback), and binkd's is left disabled.
deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || \
	    missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    policy=""; [ -e /usr/sbin/policy-rc.d ] || { printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d; \
	      chmod 755 /usr/sbin/policy-rc.d; policy=1; }; \
	    (apt-get update -qq || true) && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	    code=$$?; [ -z "$$policy" ] || rm -f /usr/sbin/policy-rc.d; \
	    case " $$missing " in *" binkd "*) command -v systemctl >/dev/null 2>&1 && \
	      systemctl disable binkd.service >/dev/null 2>&1 || true;; esac; \
	    [ $$code = 0 ] || exit $$code; \
	  else \
	    echo "Missing Debian packages:$$missing"; \
	    echo "Install them as root (su -, or sudo where it is set up), then run make again:"; \
	    echo "  apt-get install$$missing"; exit 1; \
	  fi; \
	fi

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# The unit tests once more, under the address and undefined-behaviour
# sanitizers; any report of either fails the run.
test-sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCASINO_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target $(UNIT_TESTS)
	@cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest -L unit --output-on-failure -j $(JOBS) --timeout 600

# A local visit at the console, from a run folder laid out like a sysop's
# door folder.
play: build
	@tools/make-run-folder.sh $(BUILD)/casino $(RUNDIR)
	@cd $(RUNDIR) && ./casino DOOR.CFG /L

# The programs, screens, pages, a sample configuration, the boards' door
# entries and the manual pages under PREFIX (DESTDIR in front, for a
# staging folder); then `casino-admin install FOLDER --owner ACCOUNT` lays
# a door folder out from there.
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

bench: build
	@tools/bench.sh $(BUILD)

soak: build
	@CASINO_SOAK=long $(BUILD)/e2e_tests --gtest_filter='Soak*'

# The fuzz targets under clang, each run for FUZZ_SECONDS from its corpus
# (what they find new stays in build-fuzz/, crashes in the working folder).
FUZZ_SECONDS ?= 60
fuzz:
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCASINO_FUZZ=ON -DCASINO_STATIC=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target config_fuzz dropfile_fuzz ledger_fuzz ansi_fuzz visit_fuzz
	@for t in config dropfile ledger ansi visit; do \
	  echo "== $${t}_fuzz"; mkdir -p build-fuzz/corpus-$$t; \
	  build-fuzz/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=1024 \
	    build-fuzz/corpus-$$t fuzz/corpus/$$t || exit 1; \
	done

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(RUNDIR)
