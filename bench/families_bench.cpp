// How evaluation scales with the program's shape.
//
// Two families, each grown until its text no longer fits the 2048 bytes an
// interpreter reads:
//
//   abs-sum: n calls of a function with an `if` inside, summed:
//     let abs = fn (x : int) => if x < 0 then 0 - x else x in
//     abs 1 + abs (0 - 2) + abs 3 + ...
//   secret-ifs: k sequential `if`s on the secret, each side writing one
//     private reference:
//     let r = ref (0 :> private int) in let q = ref (0 :> private int) in
//     (if flag = 1 then r := (1 :> private int) else q := (1 :> private int)); ... 5
//
// Every program goes through the whole pipeline (runPipeline) with the
// secret 7; its evaluation hooks bracket exactly what is measured: running
// the compiled program and resolving its outcome. Each measurement runs in a
// child process with the accounted 16 MiB heap (so a size that exhausts it
// ends only that child, "OOM", and every run starts from an empty heap).
// Printed per size: the median evaluation time as wall clock and as CPU
// time, the peak run data (the heap high-water mark during evaluation above
// what was in use before it), that peak per call or per `if`, and whether
// the run fits the interpreter's limits (16 MiB, 1 s). After each family, a
// least-squares line through (size, peak): its slope is the state bytes per
// call or per `if`.
//
// usage: families_bench [RUNS]   (default 5)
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

struct Family {
  const char* name;
  const char* unit;
  std::string (*program)(int n);
  std::string (*expected)(int n);
};

std::string absSum(int n) {
  std::string text = "let abs = fn (x : int) => if x < 0 then 0 - x else x in\n";
  for (int i = 1; i <= n; ++i) {
    if (i > 1) text += " + ";
    text += i % 2 == 0 ? "abs (0 - " + std::to_string(i) + ")" : "abs " + std::to_string(i);
  }
  return text;
}
std::string absSumResult(int n) { return std::to_string(static_cast<long long>(n) * (n + 1) / 2) + " : int\n"; }

std::string secretIfs(int k) {
  std::string text = "let r = ref (0 :> private int) in let q = ref (0 :> private int) in\n";
  for (int i = 1; i <= k; ++i) {
    const std::string n = std::to_string(i);
    text += "(if flag = " + n + " then r := (" + n + " :> private int) else q := (" + n + " :> private int));\n";
  }
  return text + "5";
}
std::string secretIfsResult(int) { return "5 : int\n"; }

const Family kFamilies[] = {
    {"abs-sum", "call", absSum, absSumResult},
    {"secret-ifs", "if", secretIfs, secretIfsResult},
};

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
bool measure(const Family& family, int n, Sample& out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The heap's own out-of-memory line would interleave with the table.
    if (FILE* null = std::fopen("/dev/null", "w")) dup2(fileno(null), 1);
    const std::string text = family.program(n);
    if (text.size() > SOURCE_MAX_BYTES) _exit(4);
    const unsigned char secret[1] = {7};
    Clock clock;
    PipelineHooks hooks;
    hooks.evaluationStarts = evaluationStarts;
    hooks.evaluationEnds = evaluationEnds;
    hooks.context = &clock;
    Report report = runPipeline(text, secret, hooks);
    if (report.kind != ReportKind::Result || report.text != family.expected(n)) _exit(2);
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

// The largest size whose text fits the interpreter's input.
int largestSize(const Family& family) {
  int n = 1;
  while (family.program(n + 1).size() <= SOURCE_MAX_BYTES) ++n;
  return n;
}

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  pipelineInit();
  for (const Family& family : kFamilies) {
    const int largest = largestSize(family);
    std::vector<int> sizes;
    for (int n = 1; n < largest; n *= 2) sizes.push_back(n);
    sizes.push_back(largest);
    std::printf("%s (largest size that fits 2048 bytes: %d)\n", family.name, largest);
    std::printf("%5s %6s %10s %10s %12s %10s %s\n", "n", "bytes", "wall_ms", "cpu_ms", "peak_bytes", "bytes/n",
                "fits");
    std::vector<double> xs, ys;
    for (int n : sizes) {
      std::vector<double> times, cpus;
      std::vector<std::uint64_t> peaks;
      bool failed = false;
      for (int i = 0; i < runs && !failed; ++i) {
        Sample s;
        if (measure(family, n, s)) {
          times.push_back(s.seconds);
          cpus.push_back(s.cpuSeconds);
          peaks.push_back(s.peakBytes);
        } else {
          failed = true;
        }
      }
      const std::size_t bytes = family.program(n).size();
      if (failed) {
        std::printf("%5d %6zu %10s %10s %12s %10s %s\n", n, bytes, "-", "-", "-", "-",
                    "no (out of memory or wrong result)");
        continue;
      }
      const double ms = median(times) * 1000.0;
      const std::uint64_t peak = median(peaks);
      xs.push_back(n);
      ys.push_back(static_cast<double>(peak));
      std::printf("%5d %6zu %10.3f %10.3f %12llu %10.1f %s\n", n, bytes, ms, median(cpus) * 1000.0,
                  static_cast<unsigned long long>(peak), static_cast<double>(peak) / n,
                  ms < 1000.0 ? "yes" : "no (over 1 s)");
    }
    if (xs.size() >= 2) {
      double mx = 0, my = 0;
      for (std::size_t i = 0; i < xs.size(); ++i) mx += xs[i], my += ys[i];
      mx /= static_cast<double>(xs.size());
      my /= static_cast<double>(xs.size());
      double sxy = 0, sxx = 0;
      for (std::size_t i = 0; i < xs.size(); ++i) sxy += (xs[i] - mx) * (ys[i] - my), sxx += (xs[i] - mx) * (xs[i] - mx);
      std::printf("peak heap ~ %.0f + %.1f bytes per %s (least squares)\n\n", my - sxy / sxx * mx, sxy / sxx,
                  family.unit);
    }
  }
  return 0;
}
