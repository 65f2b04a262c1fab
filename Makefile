# The two commands of this project:
#   make test   installs what is missing, builds every target and runs every test
#   make demo   builds the Linux add-in and tools and runs a cash desk's day against the emulator
JOBS ?= 2
PRESETS := linux windows-x64 windows-x86 linux-asan
BUILDS := $(addprefix build-,$(PRESETS))

.PHONY: all deps build test demo clean x86-setup $(BUILDS)

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILDS): build-%: deps
	@cmake --preset $* >/dev/null
	@cmake --build build/$* -j$(JOBS)

build: build-linux build-windows-x64 build-windows-x86 build-linux-asan

# The x86 suite's i386 root is made in the background while the build runs.
test: x86-setup build
	@bash scripts/run-tests.sh

x86-setup: deps
	@bash scripts/x86-setup.sh --background

demo: deps build-linux
	@python3 scripts/demo.py

clean:
	rm -rf build dist
