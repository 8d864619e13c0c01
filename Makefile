# The two commands to know: `make demo` and `make test`.
# Every tree is configured by a preset of CMakePresets.json (also usable
# directly: `cmake --preset NAME`). The user's tree, build/, does not treat
# warnings as errors; the asan, ct, clang and fuzz trees do.
JOBS ?= $(shell nproc)

.PHONY: all build varnel explain asan ct clang demo test bench fuzz fuzz-front fuzz-explain soak install clean \
        playground playground-serve playground-test

all: build

build:
	cmake --preset release
	cmake --build --preset release -j$(JOBS)

# The same tests again with AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	cmake --preset asan
	cmake --build --preset asan -j$(JOBS)

# The whole tree with clang, warnings as errors, and its tests: the code must
# build with both compilers (the fuzzers need clang).
clang:
	cmake --preset clang
	cmake --build --preset clang -j$(JOBS)
	ctest --preset clang -j$(JOBS)

# Only the interpreter, for the targets that need nothing else.
varnel:
	cmake --preset release
	cmake --build --preset release -j$(JOBS) --target varnel

# Only the explainer, build/varnel-explain (it needs no test and no
# interpreter: about the time `make demo` takes).
explain:
	cmake --preset release
	cmake --build --preset release -j$(JOBS) --target varnel-explain

# Runs one example the way a user would: from examples/, which holds flag.txt.
# The build is quiet: one line says it is running and how long it takes; its
# output goes to build/make-demo.log, shown only when it fails.
demo:
	@echo "make demo: building build/varnel (about a minute the first time, seconds after that)"
	@mkdir -p build
	@if ! { cmake --preset release && \
	        cmake --build --preset release -j$(JOBS) --target varnel; } >build/make-demo.log 2>&1; then \
	  cat build/make-demo.log; \
	  echo "make demo: the build failed; its output is above and in build/make-demo.log"; \
	  exit 1; \
	fi
	@echo "program (examples/calculator.vl):"
	@awk '{ print "    " $$0 }' examples/calculator.vl
	@echo "output (cd examples && ../build/varnel < calculator.vl):"
	@cd examples && ../build/varnel < calculator.vl

# Constant-time evaluation checked on the real binary: a third build in which
# the interpreter marks the secret undefined for valgrind memcheck; only its
# `ct` tests run there.
ct:
	cmake --preset ct
	cmake --build --preset ct -j$(JOBS) --target varnel ct_pipeline varnel_reference varnel_static ct_leaky_load ct_run_twice

# Every test, in the three builds. Tests whose library is missing (see
# build/skipped-tests.txt, written when build/ is configured) are not run,
# and `make test` then fails after naming them and their packages: a run
# that skipped tests is not a pass. The rest can still be run with
# `cd build && ctest`. Last comes the playground's browser test (make
# playground-test), where Chromium, node and emscripten are installed; where
# they are not, it says so and the rest of the run counts.
#
# Each tree builds what its tests need and nothing more (benchmarks are
# never part of it). The constant-time tree is built first, and its suite
# (valgrind, the longest part) runs in the background while the other two
# trees are built and the sanitizer tree is tested; none of that times
# anything. The release tree's tests, some of which measure delays and
# deadlines, run alone after it. The constant-time output goes to
# build-ct/ctest.log and is shown when the suite ends; the total time is
# printed last.
test:
	@start=$$(date +%s); \
	cmake --preset release >/dev/null || exit 1; \
	if [ -s build/skipped-tests.txt ]; then \
	  sed 's/^/make test: /' build/skipped-tests.txt; \
	  echo "make test: failing because tests were skipped; install the packages above"; \
	  exit 1; \
	fi; \
	$(MAKE) --no-print-directory ct || exit 1; \
	echo "make test: the constant-time suite runs in the background (build-ct/ctest.log)"; \
	(cd build-ct && ctest -L ct --output-on-failure -j$(JOBS) >ctest.log 2>&1; echo $$? >ctest.status) & \
	ct=$$!; \
	status=0; \
	{ $(MAKE) --no-print-directory build asan && \
	  (cd build-asan && ctest --output-on-failure -j$(JOBS)); } || status=1; \
	wait $$ct; \
	echo "make test: the constant-time suite (build-ct):"; cat build-ct/ctest.log; \
	[ "$$(cat build-ct/ctest.status)" = 0 ] || status=1; \
	(cd build && ctest --output-on-failure -j$(JOBS)) || status=1; \
	if command -v chromium >/dev/null && command -v node >/dev/null && command -v npm >/dev/null && \
	   command -v emcmake >/dev/null; then \
	  echo "make test: the playground in headless Chromium (make playground-test)"; \
	  $(MAKE) --no-print-directory playground-test || status=1; \
	else \
	  echo "make test: SKIPPED the playground's browser test: it needs chromium, node, npm and emscripten" \
	       "(apt-get install chromium emscripten nodejs npm; .ci/run installs them)"; \
	fi; \
	end=$$(date +%s); \
	echo "make test: $$(( (end - start) / 60 )) min $$(( (end - start) % 60 )) s, $$([ $$status = 0 ] && echo passed || echo FAILED)"; \
	exit $$status

# Noninterference for as long as it is given (SOAK_SECONDS), with a fresh
# random seed that is printed first; failing programs land in build/soak-failures/.
SOAK_SECONDS ?= 600
soak: varnel
	python3 tests/noninterference/run_ni.py build/varnel --seconds $(SOAK_SECONDS) \
	  --jobs $(JOBS) --keep build/soak-failures

# libFuzzer (clang, ASan+UBSan) over the whole pipeline for FUZZ_SECONDS.
# New inputs go to a work directory; those that reach new edges (counters
# ignored, which keeps it small) are merged into the kept corpus
# fuzz/corpus/pipeline, which every build replays as a test. Crashes are
# written to build-fuzz/.
FUZZ_SECONDS ?= 600
fuzz:
	$(call run-fuzzer,pipeline,20)

# libFuzzer (clang, ASan+UBSan) over the front end alone for FUZZ_SECONDS;
# same layout as `fuzz`: work directory build-fuzz/front-work, crashes in
# build-fuzz/. Inputs that reach new edges (counters ignored, which keeps it
# small) are merged into fuzz/corpus/front, which every build replays.
fuzz-front:
	$(call run-fuzzer,front,5)

# libFuzzer over varnel-explain's model (explainSource and both renderings)
# for FUZZ_SECONDS, in the same layout; the kept corpus is fuzz/corpus/explain.
fuzz-explain:
	$(call run-fuzzer,explain,5)

# $(call run-fuzzer,NAME,TIMEOUT): builds NAME_fuzz in build-fuzz, runs it for
# FUZZ_SECONDS on a work directory and the kept corpus fuzz/corpus/NAME, then
# merges what reached new edges into the kept corpus.
define run-fuzzer
	cmake --preset fuzz
	cmake --build --preset fuzz -j$(JOBS) --target $(1)_fuzz
	mkdir -p build-fuzz/$(1)-work
	build-fuzz/fuzz/$(1)_fuzz -max_len=2048 -timeout=$(2) -dict=fuzz/pipeline.dict \
	  -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=build-fuzz/ \
	  build-fuzz/$(1)-work fuzz/corpus/$(1)
	build-fuzz/fuzz/$(1)_fuzz -merge=1 -use_counters=0 fuzz/corpus/$(1) build-fuzz/$(1)-work
endef

# Builds every benchmark and writes its figures under docs/figures/.
bench:
	bash bench/run_all.sh

# The playground: a static site in build/playground/ (docs/playground.md).
# The interpreter and the explainer are compiled to WebAssembly by Debian's
# emscripten in their own tree, build/playground-wasm, configured from
# playground/wasm alone (none of the native link settings or driver/);
# the page's script is bundled by esbuild from playground/'s npm packages,
# installed from its lockfile. Debian's emscripten runs its JavaScript
# tools with the system's node, which finds their packages (acorn) only
# through NODE_PATH.
PLAYGROUND_PORT ?= 8036
EMSCRIPTEN_NODE_PATH = NODE_PATH=/usr/share/nodejs
playground:
	@command -v emcmake >/dev/null || { echo "make playground: needs emscripten (apt-get install emscripten)"; exit 1; }
	@command -v npm >/dev/null || { echo "make playground: needs node and npm"; exit 1; }
	$(EMSCRIPTEN_NODE_PATH) emcmake cmake -S playground/wasm -B build/playground-wasm -DCMAKE_BUILD_TYPE=Release >/dev/null
	$(EMSCRIPTEN_NODE_PATH) cmake --build build/playground-wasm -j$(JOBS)
	@if [ ! -d playground/node_modules ] || [ playground/package-lock.json -nt playground/node_modules/.package-lock.json ]; then \
	  cd playground && npm ci --no-audit --no-fund; \
	fi
	node playground/build.mjs build/playground-wasm build/playground examples

# Serves build/playground on http://127.0.0.1:$(PLAYGROUND_PORT)/ only.
playground-serve: playground
	@echo "make playground-serve: http://127.0.0.1:$(PLAYGROUND_PORT)/ (Ctrl-C stops it)"
	python3 -m http.server $(PLAYGROUND_PORT) --bind 127.0.0.1 --directory build/playground

# The page in headless Chromium against the native build's varnel and
# varnel-explain (playground/test/browser_test.mjs); it writes the
# screenshot to build/playground-test/.
playground-test: playground
	cmake --preset release >/dev/null
	cmake --build --preset release -j$(JOBS) --target varnel varnel-explain
	node playground/test/browser_test.mjs --site build/playground --varnel build/varnel \
	  --explain build/varnel-explain --out build/playground-test $(PLAYGROUND_TEST_ARGS)

PREFIX ?= /usr/local
install: varnel
	cmake --build --preset release -j$(JOBS) --target varnel-explain
	install -D -m 755 build/varnel $(DESTDIR)$(PREFIX)/bin/varnel
	install -D -m 755 build/varnel-explain $(DESTDIR)$(PREFIX)/bin/varnel-explain
	install -D -m 644 docs/varnel.1 $(DESTDIR)$(PREFIX)/share/man/man1/varnel.1
	install -D -m 644 docs/varnel-explain.1 $(DESTDIR)$(PREFIX)/share/man/man1/varnel-explain.1

clean:
	rm -rf build build-asan build-fuzz build-ct build-clang
