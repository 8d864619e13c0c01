# The two commands to know: `make demo` and `make test`.
JOBS ?= $(shell nproc)

.PHONY: all build asan demo test bench fuzz soak install clean

all: build

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j$(JOBS)

# The same tests again with AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARNEL_SANITIZE=ON -DVARNEL_BENCH=OFF
	cmake --build build-asan -j$(JOBS)

demo: build
	@cd examples && echo "program:" && cat calculator.vl && echo "output:" && ../build/varnel < calculator.vl

test: build asan
	cd build && ctest --output-on-failure -j$(JOBS)
	cd build-asan && ctest --output-on-failure -j$(JOBS)

PREFIX ?= /usr/local
install: build
	install -D -m 755 build/varnel $(DESTDIR)$(PREFIX)/bin/varnel

clean:
	rm -rf build build-asan build-fuzz build-ct
