#!/usr/bin/env bash
# Builds every benchmark that bench/*.cmake defines, runs each one, and writes
# its output to docs/figures/NAME.txt, with a description of the machine in
# docs/figures/machine.txt. `make bench` runs this; docs/performance.md quotes
# the figures.
#
# Google Benchmark programs run with repetitions and report only the
# aggregates (mean, median, standard deviation); any other benchmark program
# is run as it is, from the build directory with VARNEL set to the
# interpreter's path, and prints its own figures.
#
# Environment:
#   BUILD_DIR       build directory (default: build, next to this script's parent)
#   FIGURES_DIR     where the figures go (default: docs/figures)
#   REPETITIONS     Google Benchmark repetitions (default: 9)
#   BENCH_TARGETS   space-separated targets to run instead of all of them
#   SKIP_TARGETS    targets never run by default (default: dudect, a timing
#                   test that takes minutes; run build/bench/dudect by hand)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
figures=${FIGURES_DIR:-$root/docs/figures}
repetitions=${REPETITIONS:-9}
jobs=$(nproc)

if [ -n "${BENCH_TARGETS:-}" ]; then
  targets=$BENCH_TARGETS
else
  # Every add_executable(NAME ...) in the per-area fragments.
  targets=$(sed -n 's/^[[:space:]]*add_executable([[:space:]]*\([A-Za-z0-9_]*\).*/\1/p' \
            "$root"/bench/*.cmake | sort -u | tr '\n' ' ')
  for skip in ${SKIP_TARGETS-dudect}; do
    targets=$(echo " $targets " | sed "s/ $skip / /")
  done
fi
if [ -z "${targets// /}" ]; then
  echo "run_all.sh: no benchmark defined in bench/*.cmake" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARNEL_BENCH=ON

# A fragment defines its target only when its libraries were found.
status=0
known=$(cmake --build "$build" --target help 2>/dev/null)
present=""
for t in $targets; do
  if echo "$known" | grep -Eq "(^|[ .])$t(:|[[:space:]]|$)"; then
    present="$present $t"
  else
    echo "run_all.sh: $t is not defined in this build (a library is missing?); skipped" >&2
    status=1
  fi
done
targets=$present

# The interpreter too: the whole-run figures below use it (and its twin
# without the system-call filter, whose instructions callgrind can count).
# shellcheck disable=SC2086
cmake --build "$build" -j"$jobs" --target varnel $(grep -q '^VARNEL_SYSCALL_FILTER:BOOL=ON' "$build/CMakeCache.txt" && echo varnel-unfiltered) $targets

mkdir -p "$figures"
{
  echo "date: $(date -u +%Y-%m-%dT%H:%M:%SZ)"
  echo "commit: $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
  echo "cores: $(nproc)"
  lscpu | grep -E '^(Model name|Architecture|CPU\(s\)|Thread\(s\) per core|L1d cache|L2 cache|L3 cache|CPU max MHz)' || true
  echo "memory: $(free -h | awk '/^Mem:/ { print $2 }')"
  echo "kernel: $(uname -sr)"
  cxx=$(grep -m1 '^CMAKE_CXX_COMPILER:' "$build/CMakeCache.txt" | cut -d= -f2)
  echo "compiler: $cxx ($("$cxx" --version | head -1))"
  echo "build type: $(grep -m1 '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" | cut -d= -f2)"
} > "$figures/machine.txt"
cat "$figures/machine.txt"

for t in $targets; do
  bin=$(find "$build" -type f -name "$t" -perm -u+x | head -1)
  if [ -z "$bin" ]; then
    echo "run_all.sh: $t was not built (a dependency may be missing); skipped" >&2
    status=1
    continue
  fi
  out="$figures/$t.txt"
  echo "== $t -> ${out#"$root"/}"
  # Figures are plain text: terminal colour codes are dropped.
  if "$bin" --help 2>/dev/null | grep -q benchmark_filter; then
    "$bin" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
      --benchmark_enable_random_interleaving=true --benchmark_color=false 2>&1 |
      sed 's/\x1b\[[0-9;]*m//g' | tee "$out" || status=1
  else
    (cd "$build" && VARNEL="$build/varnel" "$bin") 2>&1 |
      sed 's/\x1b\[[0-9;]*m//g' | tee "$out" || status=1
  fi
done

# Whole runs: the process from start to report, for each example that ends
# by itself (timeout.vl is excluded: it runs into the time limit on purpose).
# With BASELINE=path/to/an/older/varnel the same runs of that binary are
# interleaved and shown beside, with the ratio.
python3 - "$build/varnel" "$root/examples" "$repetitions" "${BASELINE:-}" <<'PY' | tee "$figures/examples.txt"
import os, statistics, subprocess, sys, time
binary, examples, reps, baseline = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
def run(b, program):
    start = time.perf_counter()
    subprocess.run([b], input=program, stdout=subprocess.DEVNULL, cwd=examples)
    return (time.perf_counter() - start) * 1000
print("example                       median ms%s   (of %d runs; whole process)"
      % ("   baseline ms   ratio" if baseline else "", reps))
for name in sorted(f for f in os.listdir(examples) if f.endswith(".vl")):
    if name == "timeout.vl":
        continue
    with open(os.path.join(examples, name), "rb") as f:
        program = f.read()
    times, base = [], []
    for _ in range(reps):
        times.append(run(binary, program))
        if baseline:
            base.append(run(baseline, program))
    if baseline:
        print("%-28s %10.2f %13.2f %7.2f" % (name, statistics.median(times), statistics.median(base),
                                             statistics.median(times) / statistics.median(base)))
    else:
        print("%-28s %10.2f" % (name, statistics.median(times)))
PY

# Church numerals to 2^20 against CPython (and Lua 5.4 where installed),
# and instructions per increment.
python3 "$root/bench/church_compare.py" "$build/varnel" "$repetitions" | tee "$figures/church.txt" || status=1
exit $status
