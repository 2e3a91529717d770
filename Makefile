# The two everyday commands are `make play` and `make test`.
BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PACKAGES := cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
            libtelnet-dev libvterm-dev socat inetutils-telnet
RUNDIR   ?= run

.PHONY: all deps configure build test play bench soak fuzz clean

all: build

# Installs what is missing with apt-get when run as root; otherwise prints
# the command that would.
deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || \
	    missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    (apt-get update -qq || true) && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "Missing packages:$$missing"; \
	    echo "Install them with: sudo apt-get install$$missing"; exit 1; \
	  fi; \
	fi

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# A local visit at the console, from a run folder laid out like a sysop's
# door folder.
play: build
	@tools/make-run-folder.sh $(BUILD)/casino $(RUNDIR)
	@cd $(RUNDIR) && ./casino DOOR.CFG /L

bench: build
	@tools/bench.sh $(BUILD)

soak: build
	@CASINO_SOAK=long $(BUILD)/e2e_tests --gtest_filter='Soak*'

clean:
	rm -rf $(BUILD) $(RUNDIR)
