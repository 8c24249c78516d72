# The two commands of the README: `make demo` and `make test`. Everything else is a step of those.
SHELL := /bin/bash
.DEFAULT_GOAL := build
JOBS ?= $(shell nproc)

PRESETS := dev release asan e2e

# CI builds in a fresh clone in another folder: hash sources by their path inside the tree, not by
# the folder the tree sits in, so the machine's compiler cache still hits.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: setup build e2e-tls e2e-release-key test test-dev test-asan test-ui test-e2e demo bench clean \
	$(addprefix configure-,$(PRESETS)) $(addprefix build-,$(PRESETS))

setup:
	@scripts/setup

# Static pattern rules, because make applies no implicit (pattern) rule to a phony target.
$(addprefix configure-,$(PRESETS)): configure-%: setup
	@cmake --preset $* >/dev/null

# The hub's build also builds the front end it embeds (with the store settings of the preset).
$(addprefix build-,$(PRESETS)): build-%: configure-%
	@cmake --build --preset $* -j $(JOBS)

build: build-dev

# The e2e and demo builds trust the store simulator's test authority, compiled in: make it first.
configure-e2e: e2e-tls
e2e-tls:
	@scripts/e2e-tls

# The e2e build compiles in the public key of a release-signing key pair made for it.
configure-e2e: e2e-release-key
e2e-release-key:
	@scripts/e2e-release-key

test-dev: build-dev
	@scripts/with-keyring ctest --preset dev

# The libraries that do not link Qt, again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: build-asan
	@scripts/with-keyring ctest --preset asan

# The unit tests, then the built page in headless Chromium (policy, focus outlines, reduced motion).
test-ui: setup
	@if [ -f ui/package.json ]; then npm --prefix ui test --silent; fi
	@if [ -f ui/tools/browser-checks.mjs ]; then npm --prefix ui run --silent test:browser; fi

test-e2e: build-e2e
	@if [ -x tests/e2e/run ]; then tests/e2e/run; fi

# The release build has no tests of its own, but it is what ships: it must build too.
test: test-dev test-asan build-release test-ui test-e2e

demo: build-e2e
	@if [ -x scripts/demo ]; then scripts/demo; else echo "make demo: the desktop shell is not built yet"; exit 1; fi

# Not part of `make test`: every benchmark beside its floor, one table at the end.
bench: build-dev build-e2e
	@scripts/bench

clean:
	rm -rf build
