# The two commands to know: `make demo` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: all build varnel asan demo test bench fuzz soak install clean

all: build

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j$(JOBS)

# The same tests again with AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_SANITIZE=ON -DVARNEL_BENCH=OFF
	cmake --build build-asan -j$(JOBS)

# Only the interpreter, for the targets that need nothing else.
varnel:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j$(JOBS) --target varnel

# Runs one example the way a user would: from examples/, which holds flag.txt.
demo: varnel
	@echo "program (examples/calculator.vl):"
	@awk '{ print "    " $$0 }' examples/calculator.vl
	@echo "output (cd examples && ../build/varnel < calculator.vl):"
	@cd examples && ../build/varnel < calculator.vl

test: build asan
	cd build && ctest --output-on-failure -j$(JOBS)
	cd build-asan && ctest --output-on-failure -j$(JOBS)

# Builds every benchmark and writes its figures under docs/figures/.
bench:
	bash bench/run_all.sh

PREFIX ?= /usr/local
install: varnel
	install -D -m 755 build/varnel $(DESTDIR)$(PREFIX)/bin/varnel
	install -D -m 644 docs/varnel.1 $(DESTDIR)$(PREFIX)/share/man/man1/varnel.1

clean:
	rm -rf build build-asan build-fuzz build-ct
