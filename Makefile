# The two commands of this project:
#   make test   installs what is missing, builds every target and runs every test
#   make demo   builds the Linux add-in and tools and runs a cash desk's day against the emulator
JOBS ?= 2
# Tools that write a date (the compiler's __DATE__, the release archive's entries) take the last
# commit's time, so that two builds of one commit give the same bytes.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
ifneq ($(SOURCE_DATE_EPOCH),)
export SOURCE_DATE_EPOCH
endif
PRESETS := linux windows-x64 windows-x86 linux-asan
BUILDS := $(addprefix build-,$(PRESETS))

.PHONY: all deps deps-build build test demo clean release release-check x86-setup $(BUILDS)

all: build

deps:
	@bash scripts/install-deps.sh

# Only what the Linux build and the demo need (the full set comes with make test).
deps-build:
	@bash scripts/install-deps.sh build

# Each build installs the package groups it needs (scripts/install-deps.sh); make test all of them.
DEPS_linux := build
DEPS_linux-asan := build
DEPS_windows-x64 := build windows
DEPS_windows-x86 := build windows

$(BUILDS): build-%:
	@bash scripts/install-deps.sh $(DEPS_$*)
	@cmake --preset $* >/dev/null
	@cmake --build build/$* -j$(JOBS)

build: build-linux build-windows-x64 build-windows-x86 build-linux-asan

# The x86 suite's i386 root is made in the background while the build runs.
test: deps x86-setup build
	@bash scripts/run-tests.sh

x86-setup: deps
	@bash scripts/x86-setup.sh --background

demo: deps-build
	@cmake --preset linux >/dev/null
	@cmake --build build/linux -j$(JOBS) --target tavenor tavenor-host tavenor-emulator
	@python3 scripts/demo.py

# The archive an integrator installs (release/), and its check from the unpacked files only.
release: build-linux build-windows-x64 build-windows-x86
	@bash scripts/install-deps.sh release
	@bash scripts/release.sh

release-check:
	@bash scripts/install-deps.sh build windows release
	@bash scripts/release-check.sh

clean:
	rm -rf build dist release
