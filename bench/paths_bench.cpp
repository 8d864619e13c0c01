// Cost of evaluating both sides of every secret condition.
//
// The family: k sequential `if`s on the secret, each writing a private
// reference on its then side, then a public result:
//
//   let r = ref (0 :> private int) in
//   (if flag = 1 then r := (1 :> private int) else ()); ...
//   (if flag = k then r := (k :> private int) else ()); 5
//
// The program text goes through the whole pipeline (runPipeline) with the
// secret 7; its evaluation hooks bracket exactly what is measured: running
// the compiled program and resolving its outcome.
// Each measurement runs in a child process with the accounted 16 MiB heap,
// so a k that exhausts it ends only that child ("OOM"). Printed per k: the
// median evaluation time (run + resolve) as wall clock and as CPU time (the
// latter less disturbed by a busy machine), the median peak run data (the
// heap high-water mark during evaluation above what was in use before it),
// bytes per path (peak / 2^k), and whether the run fits the interpreter's
// limits (16 MiB, 1 s of wall clock).
//
// usage: paths_bench [MAX_K [RUNS]]   (defaults 20 and 5)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/heap.h"
#include "pipeline/pipeline.h"

namespace {

using namespace varnel;

std::string program(int k) {
  std::string text = "let r = ref (0 :> private int) in\n";
  for (int i = 1; i <= k; ++i) {
    const std::string n = std::to_string(i);
    text += "(if flag = " + n + " then r := (" + n + " :> private int) else ());\n";
  }
  return text + "5";
}

struct Sample {
  double seconds;     // wall clock
  double cpuSeconds;  // this process's CPU time (less sensitive to a busy machine)
  std::uint64_t peakBytes;
};

double cpuNow() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Filled in by the pipeline's evaluation hooks.
struct Clock {
  std::size_t heapBefore = 0;
  double cpuStart = 0;
  std::chrono::steady_clock::time_point start;
  Sample sample{};
};

void evaluationStarts(void* context) {
  auto* c = static_cast<Clock*>(context);
  c->heapBefore = heapBytesInUse();
  heapResetPeak();
  c->cpuStart = cpuNow();
  c->start = std::chrono::steady_clock::now();
}

void evaluationEnds(void* context) {
  auto* c = static_cast<Clock*>(context);
  auto stop = std::chrono::steady_clock::now();
  c->sample = Sample{std::chrono::duration<double>(stop - c->start).count(), cpuNow() - c->cpuStart,
                     heapPeakBytes() - c->heapBefore};
}

// Runs one measurement in a child; false if the child did not finish (OOM).
bool measure(int k, Sample& out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The heap's own out-of-memory line would interleave with the table.
    if (FILE* null = std::fopen("/dev/null", "w")) dup2(fileno(null), 1);
    const std::string text = program(k);
    if (text.size() > SOURCE_MAX_BYTES) _exit(4);
    const unsigned char secret[1] = {7};
    Clock clock;
    PipelineHooks hooks;
    hooks.evaluationStarts = evaluationStarts;
    hooks.evaluationEnds = evaluationEnds;
    hooks.context = &clock;
    Report report = runPipeline(text, secret, hooks);
    if (report.kind != ReportKind::Result || report.text != "5 : int\n") _exit(2);
    const Sample s = clock.sample;
    if (write(fds[1], &s, sizeof s) != static_cast<ssize_t>(sizeof s)) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  Sample s{};
  const bool got = read(fds[0], &s, sizeof s) == static_cast<ssize_t>(sizeof s);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  out = s;
  return true;
}

template <class T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int maxK = argc > 1 ? std::atoi(argv[1]) : 20;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  pipelineInit();
  std::printf("%3s %8s %10s %10s %12s %11s %s\n", "k", "paths", "wall_ms", "cpu_ms", "peak_bytes", "bytes/path",
              "fits");
  int largest = 0;
  for (int k = 1; k <= maxK; ++k) {
    std::vector<double> times, cpus;
    std::vector<std::uint64_t> peaks;
    bool failed = false;
    for (int i = 0; i < runs && !failed; ++i) {
      Sample s;
      if (measure(k, s)) {
        times.push_back(s.seconds);
        cpus.push_back(s.cpuSeconds);
        peaks.push_back(s.peakBytes);
      } else {
        failed = true;
      }
    }
    const std::uint64_t paths = std::uint64_t{1} << k;
    if (failed) {
      std::printf("%3d %8llu %10s %10s %12s %11s %s\n", k, static_cast<unsigned long long>(paths), "-", "-", "-",
                  "-", "OOM (16 MiB heap exhausted)");
      break;
    }
    const double ms = median(times) * 1000.0;
    const std::uint64_t peak = median(peaks);
    const bool fits = ms < 1000.0;
    if (fits) largest = k;
    std::printf("%3d %8llu %10.2f %10.2f %12llu %11.1f %s\n", k, static_cast<unsigned long long>(paths), ms,
                median(cpus) * 1000.0, static_cast<unsigned long long>(peak),
                static_cast<double>(peak) / static_cast<double>(paths), fits ? "yes" : "no (over 1 s)");
  }
  std::printf("largest k inside 16 MiB and 1 s: %d\n", largest);
  return 0;
}
