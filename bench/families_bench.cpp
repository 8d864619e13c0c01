// How evaluation scales with the program's shape.
//
// Each family is a program written as a function of one size. Families whose
// size is a count of `if`s or calls grow until their text no longer fits the
// 2048 bytes an interpreter reads (sizes 1, 2, 4, ... and the largest that
// fits); loop families, whose text barely grows, count iterations instead and
// state their sizes (2^1 to 2^16 or 2^12), and the shared-closure families
// count the depth of the closure they build (2^1 to 2^12).
//
//   abs-sum: n calls of a function with an `if` inside, summed:
//     let abs = fn (x : int) => if x < 0 then 0 - x else x in
//     abs 1 + abs (0 - 2) + abs 3 + ...
//   secret-ifs: k sequential `if`s on the secret, each side writing one
//     private reference:
//     let r = ref (0 :> private int) in let q = ref (0 :> private int) in
//     (if flag = 1 then r := (1 :> private int) else q := (1 :> private int)); ... 5
//   one-sided-cells: n `if`s whose then side makes a cell and whose else side
//     makes none: (if true then (ref 0; ()) else ()); ... 1
//   secret-one-sided-cells: the same on the secret, with private cells:
//     (if flag = K then (ref (0 :> private int); ()) else ()); ... 1
//   kind-mixed-cells: n secret `if`s whose sides make cells of different kinds:
//     (if flag = K then (ref 0; ()) else (ref true; ())); ... 1
//   closure-in-ref: n secret `if`s whose sides store functions of different
//     code in one reference; the reference holds a private function type, the
//     only kind a secret `if` may write (written without blanks, to fit more):
//     let r=ref((fn (x:int)=>x):>private (int->private int)) in
//     (if flag=K then r:=((fn (x:int)=>x+K):>private (int->private int))
//      else r:=((fn (x:int)=>x*K):>private (int->private int))); ... !r 5;1
//   closure-lets: n let-bound secret choices between functions of different
//     code, all applied at the end into a private reference (no blanks):
//     let s=ref(0:>private int) in
//     let f1=if flag=1 then (fn (x:int)=>x+1) else (fn (x:int)=>x*1) in ...
//     s:=f1 1+f2 1+...;1
//   loop-cell-if: 2^k calls, by Church numerals, of a body whose `if` makes a
//     cell on one side only:
//     let two = fn (f : int -> int) => fn (x : int) => f (f x) in
//     let body = fn (x : int) => (if x < 0 then (ref 0; ()) else ()); x + 1 in
//     two (two (... body)) 0
//   loop-closure-if: the same loop, the body's `if` choosing the code of the
//     function it applies:
//     fn (x : int) => (if x < 0 then (fn (y : int) => y) else (fn (y : int) => y + 1)) x
//   ifs-then-loop: k `if`s of one-sided-cells before a plain 2^16-call
//     increment loop (body fn (x : int) => x + 1); the ratio column is each
//     k's median CPU time over k = 0's, the loop alone. Joined `if`s keep it
//     near 1; every `if` left as two paths doubles the loop's work.
//   shared-closure-public: a closure of depth d = 2^k (k = 1 to 12; the size
//     is d) in which every level captures its inner closure twice, so the
//     captures share nodes: d levels as a graph, 2^d paths as a tree. Two
//     such closures, built apart, are joined by a public `if` (`t (` k times):
//     let D = fn (x : int -> int) => let y = x in fn (z : int) => x (y z) in
//     let t = fn (g : (int -> int) -> int -> int) => fn (x : int -> int) => g (g x) in
//     let b = fn (u : unit) => t (t (D)) (fn (z : int) => z) in
//     if 1 < 2 then b () else b ()
//   shared-closure-secret: the same closures joined by `if flag = 0`. A
//     secret `if` may only choose functions known to write no public
//     reference, so every function type is private (P is
//     private (private int -> private int), Q is private (P -> P)); the
//     values are the same as above, the coercions do nothing at run time:
//     let D = fn (x : P) => let y = x in (fn (z : private int) => x (y z)) :> P in
//     let t = fn (g : Q) => (fn (x : P) => g (g x)) :> Q in
//     let b = fn (u : unit) => t (t (D :> Q)) ((fn (z : private int) => z) :> P) in
//     let r = if flag = 0 then b () else b () in 1
//   shared-closure-print: the public closures, each in a cell that a public
//     `if` chooses, so the result printed is a joined reference to joined
//     closures (the public prelude, then):
//     let v = b () in let w = b () in
//     if 1 < 2 then ref v else (ref (fn (z : int) => z); ref w)
//   closure-wrap-public: 2^k wraps (k = 1 to 16) of a function by a public
//     `if` choosing between two literals that both call it, starting from
//     the identity; the result is applied to 0 (the `true` side adds 1):
//     let two = fn (f : (int -> int) -> int -> int) => fn (x : int -> int) => f (f x) in
//     let body = fn (g : int -> int) => if true then (fn (x : int) => g x + 1)
//       else (fn (x : int) => g (x + 2)) in
//     two (two (... body)) (fn (x : int) => x) 0
//   ref-choice-public: 2^k iterations (k = 1 to 16) that each choose, on a
//     public condition, between a new cell (on the side not selected) and
//     the reference already held, so the held reference's candidates would
//     grow by one an iteration:
//     let i = ref 0 in let c = ref (ref 5) in
//     let two = fn (f : int -> int) => fn (x : int) => f (f x) in
//     let body = fn (x : int) => c := (if !i < 0 then ref !i else !c); x + 1 in
//     two (two (... body)) 0; !(!c)
//   ref-choice-secret: the same on the secret (k = 1 to 12). A secret `if`
//     cannot choose a reference, nor a cell hold one privately, so the
//     reference travels inside a private closure that reads it; choosing the
//     closure chooses the cell it captured. The loop's count is the result:
//     let m = fn (r : ref private int) => (fn (u : unit) => !r) :> private (unit -> private int) in
//     let c = ref (m (ref (5 :> private int))) in
//     let n = let two = fn (f : int -> int) => fn (x : int) => f (f x) in
//     let body = fn (x : int) => c := (if flag = x then m (ref (x :> private int)) else !c); x + 1 in
//     two (two (... body)) 0 in !c (); n
//   choice-equality-secret: the same loop (k = 1 to 12) with two cells per
//     iteration captured by one private closure that compares them with `=`,
//     so the last call compares two references chosen among 2^k + 1 cells
//     each (m = fn (a : ref private int) => fn (b : ref private int) =>
//     (fn (u : unit) => a = b) :> private (unit -> private bool)).
//
// Every program goes through the whole pipeline (runPipeline) with the
// secret 7; its evaluation hooks bracket exactly what is measured: running
// the compiled program and resolving its outcome. Each measurement runs in a
// child process with the accounted 16 MiB heap and the interpreter's 1 s
// evaluation limit (so a size that exhausts either ends only that child, and
// every run starts from an empty heap). A result other than the expected one
// is reported as such: every family's result is exact (its sum, its count,
// `1 : int`, the value read back, or the printed function or reference).
// Printed per size: the median evaluation time as wall clock and as CPU
// time, the peak run data (the heap high-water mark during evaluation above
// what was in use before it), that peak per unit of size, and whether the run
// fits the interpreter's limits (16 MiB, 1 s). After each family, a
// least-squares line through (size, peak) over the sizes that finished: its
// slope is the state bytes per call, per `if`, per iteration or per closure
// level; then whether every size fits.
//
// usage: families_bench [RUNS [FAMILY]]   (RUNS default 5; FAMILY: run only
// the family of that name)
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/heap.h"
#include "pipeline/pipeline.h"

namespace {

using namespace varnel;

// How a family's sizes are chosen.
enum class Growth {
  TextLimit,    // from `first`, then 1, 2, 4, ... and the largest whose text fits
  PowersOfTwo,  // 2^1 to 2^maxExponent: the size is an iteration count or a closure's depth
};

struct Family {
  const char* name;
  const char* unit;
  std::string (*program)(int n);
  std::string (*expected)(int n);
  Growth growth = Growth::TextLimit;
  int first = 1;              // TextLimit: the smallest size
  int maxExponent = 0;        // PowersOfTwo: the largest exponent
  bool ratioToFirst = false;  // print each size's median CPU time over the first size's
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

std::string oneResult(int) { return "1 : int\n"; }

// The `if`s of one-sided-cells, each on its own line.
std::string oneSidedIfs(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "(if true then (ref 0; ()) else ());\n";
  return text;
}
std::string oneSidedCells(int n) { return oneSidedIfs(n) + "1"; }

std::string secretOneSidedCells(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i)
    text += "(if flag = " + std::to_string(i) + " then (ref (0 :> private int); ()) else ());\n";
  return text + "1";
}

std::string kindMixedCells(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "(if flag = " + std::to_string(i) + " then (ref 0; ()) else (ref true; ()));\n";
  return text + "1";
}

std::string closureInRef(int n) {
  const std::string priv = ":>private (int->private int))";
  std::string text = "let r=ref((fn (x:int)=>x)" + priv + " in\n";
  for (int i = 1; i <= n; ++i) {
    const std::string k = std::to_string(i);
    text += "(if flag=" + k + " then r:=((fn (x:int)=>x+" + k + ")" + priv + " else r:=((fn (x:int)=>x*" + k + ")" +
            priv + ");\n";
  }
  return text + "!r 5;1";
}

std::string closureLets(int n) {
  std::string text = "let s=ref(0:>private int) in\n";
  std::string uses = "s:=";
  for (int i = 1; i <= n; ++i) {
    const std::string k = std::to_string(i);
    text += "let f" + k + "=if flag=" + k + " then (fn (x:int)=>x+" + k + ") else (fn (x:int)=>x*" + k + ") in\n";
    uses += (i > 1 ? "+f" : "f") + k + " 1";
  }
  return n == 0 ? text + "1" : text + uses + ";1";
}

// The exponent of a power of two.
int exponentOf(int n) {
  int k = 0;
  while ((1 << k) < n) ++k;
  return k;
}

// `f (f (... (x)))` with `f` written k times.
std::string nested(const std::string& f, int k, const std::string& x) {
  std::string text;
  for (int i = 0; i < k; ++i) text += f + " (";
  return text + x + std::string(static_cast<std::size_t>(k), ')');
}

// `body` (an int -> int that adds 1) applied `calls` times to 0, the calls
// made by nesting Church's `two`; `calls` is a power of two. The value is
// `calls`.
std::string churchLoop(int calls, const std::string& body) {
  return "let two = fn (f : int -> int) => fn (x : int) => f (f x) in\nlet body = " + body + " in\n" +
         nested("two", exponentOf(calls), "body") + " 0";
}
std::string countResult(int calls) { return std::to_string(calls) + " : int\n"; }

std::string loopCellIf(int calls) {
  return churchLoop(calls, "fn (x : int) => (if x < 0 then (ref 0; ()) else ()); x + 1");
}
std::string loopClosureIf(int calls) {
  return churchLoop(calls, "fn (x : int) => (if x < 0 then (fn (y : int) => y) else (fn (y : int) => y + 1)) x");
}

constexpr int kIfsThenLoopCalls = 1 << 16;
std::string ifsThenLoop(int k) { return oneSidedIfs(k) + churchLoop(kIfsThenLoopCalls, "fn (x : int) => x + 1"); }
std::string ifsThenLoopResult(int) { return countResult(kIfsThenLoopCalls); }

// The shared closures: `b ()` builds a closure of depth `depth` (a power of
// two) whose every level captures the level below as both `x` and `y`.
std::string sharedClosurePrelude(int depth) {
  return "let D = fn (x : int -> int) => let y = x in fn (z : int) => x (y z) in\n"
         "let t = fn (g : (int -> int) -> int -> int) => fn (x : int -> int) => g (g x) in\n"
         "let b = fn (u : unit) => " +
         nested("t", exponentOf(depth), "D") + " (fn (z : int) => z) in\n";
}
std::string sharedClosurePublic(int depth) { return sharedClosurePrelude(depth) + "if 1 < 2 then b () else b ()"; }
std::string functionResult(int) { return "fn : (int -> int)\n"; }

// The same closures at private function types, the only functions a secret
// `if` may choose.
std::string sharedClosureSecret(int depth) {
  const std::string p = "private (private int -> private int)";
  const std::string q = "private (" + p + " -> " + p + ")";
  return "let D = fn (x : " + p + ") => let y = x in (fn (z : private int) => x (y z)) :> " + p + " in\n" +
         "let t = fn (g : " + q + ") => (fn (x : " + p + ") => g (g x)) :> " + q + " in\n" +
         "let b = fn (u : unit) => " + nested("t", exponentOf(depth), "D :> " + q) +
         " ((fn (z : private int) => z) :> " + p + ") in\n" + "let r = if flag = 0 then b () else b () in 1";
}

std::string sharedClosurePrint(int depth) {
  return sharedClosurePrelude(depth) +
         "let v = b () in let w = b () in\nif 1 < 2 then ref v else (ref (fn (z : int) => z); ref w)";
}
std::string refFunctionResult(int) { return "ref fn : ref((int -> int))\n"; }

std::string closureWrapPublic(int calls) {
  return "let two = fn (f : (int -> int) -> int -> int) => fn (x : int -> int) => f (f x) in\n"
         "let body = fn (g : int -> int) => if true then (fn (x : int) => g x + 1) "
         "else (fn (x : int) => g (x + 2)) in\n" +
         nested("two", exponentOf(calls), "body") + " (fn (x : int) => x) 0";
}

std::string refChoicePublic(int calls) {
  return "let i = ref 0 in let c = ref (ref 5) in\n" +
         churchLoop(calls, "fn (x : int) => c := (if !i < 0 then ref !i else !c); x + 1") + "; !(!c)";
}
std::string innerValueResult(int) { return "5 : int\n"; }

// A secret `if` may not choose a reference, and a reference may not be held
// privately, so these carry the chosen cells inside a private closure: the
// closure's captures are what the `if` chooses among.
std::string refChoiceSecret(int calls) {
  return "let m = fn (r : ref private int) => (fn (u : unit) => !r) :> private (unit -> private int) in\n"
         "let c = ref (m (ref (5 :> private int))) in\nlet n = " +
         churchLoop(calls, "fn (x : int) => c := (if flag = x then m (ref (x :> private int)) else !c); x + 1") +
         " in !c (); n";
}

std::string choiceEqualitySecret(int calls) {
  return "let m = fn (a : ref private int) => fn (b : ref private int) =>\n"
         "(fn (u : unit) => a = b) :> private (unit -> private bool) in\n"
         "let c = ref (m (ref (0 :> private int)) (ref (0 :> private int))) in\nlet n = " +
         churchLoop(calls,
                    "fn (x : int) => c := (if flag = x then m (ref (x :> private int)) (ref (x :> private int)) "
                    "else !c); x + 1") +
         " in !c (); n";
}

const Family kFamilies[] = {
    {"abs-sum", "call", absSum, absSumResult},
    {"secret-ifs", "if", secretIfs, secretIfsResult},
    {"one-sided-cells", "if", oneSidedCells, oneResult},
    {"secret-one-sided-cells", "if", secretOneSidedCells, oneResult},
    {"kind-mixed-cells", "if", kindMixedCells, oneResult},
    {"closure-in-ref", "if", closureInRef, oneResult},
    {"closure-lets", "if", closureLets, oneResult},
    {"loop-cell-if", "iteration", loopCellIf, countResult, Growth::PowersOfTwo, 1, 16},
    {"loop-closure-if", "iteration", loopClosureIf, countResult, Growth::PowersOfTwo, 1, 16},
    {"ifs-then-loop", "if", ifsThenLoop, ifsThenLoopResult, Growth::TextLimit, 0, 0, true},
    {"shared-closure-public", "level", sharedClosurePublic, functionResult, Growth::PowersOfTwo, 1, 12},
    {"shared-closure-secret", "level", sharedClosureSecret, oneResult, Growth::PowersOfTwo, 1, 12},
    {"shared-closure-print", "level", sharedClosurePrint, refFunctionResult, Growth::PowersOfTwo, 1, 12},
    {"closure-wrap-public", "iteration", closureWrapPublic, countResult, Growth::PowersOfTwo, 1, 16},
    {"ref-choice-public", "iteration", refChoicePublic, innerValueResult, Growth::PowersOfTwo, 1, 16},
    {"ref-choice-secret", "iteration", refChoiceSecret, countResult, Growth::PowersOfTwo, 1, 12},
    {"choice-equality-secret", "iteration", choiceEqualitySecret, countResult, Growth::PowersOfTwo, 1, 12},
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

// The interpreter's evaluation limit (1 s, set by its driver, which a
// benchmark may not include), as a one-shot real-time timer whose expiry
// ends the child by the default action of SIGALRM.
constexpr std::int64_t kEvaluationLimitUs = 1'000'000;

void setAlarm(std::int64_t us) {
  itimerval v;
  std::memset(&v, 0, sizeof v);
  v.it_value.tv_sec = static_cast<time_t>(us / 1'000'000);
  v.it_value.tv_usec = static_cast<suseconds_t>(us % 1'000'000);
  setitimer(ITIMER_REAL, &v, nullptr);
}

void evaluationStarts(void* context) {
  auto* c = static_cast<Clock*>(context);
  c->heapBefore = heapBytesInUse();
  heapResetPeak();
  c->cpuStart = cpuNow();
  c->start = std::chrono::steady_clock::now();
  setAlarm(kEvaluationLimitUs);
}

void evaluationEnds(void* context) {
  setAlarm(0);
  auto* c = static_cast<Clock*>(context);
  auto stop = std::chrono::steady_clock::now();
  c->sample = Sample{std::chrono::duration<double>(stop - c->start).count(), cpuNow() - c->cpuStart,
                     heapPeakBytes() - c->heapBefore};
}

enum class Outcome { Fits, OutOfMemory, TimedOut, WrongResult, Crashed };

const char* reason(Outcome o) {
  switch (o) {
    case Outcome::Fits:
      return "";
    case Outcome::OutOfMemory:
      return "out of memory";
    case Outcome::TimedOut:
      return "over 1 s: timed out";
    case Outcome::WrongResult:
      return "wrong result";
    case Outcome::Crashed:
      return "crashed";
  }
  return "?";
}

// The "fits" column.
std::string describe(Outcome o) { return o == Outcome::Fits ? "yes" : std::string("no (") + reason(o) + ")"; }

// The child's exit statuses besides 0 (finished with the expected result)
// and 1 (the heap's own exit on exhaustion).
constexpr int kExitWrongResult = 2;
constexpr int kExitPipe = 3;

// Runs one measurement in a child.
Outcome measure(const Family& family, int n, Sample& out) {
  int fds[2];
  if (pipe(fds) != 0) return Outcome::Crashed;
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The heap's own out-of-memory line would interleave with the table.
    if (FILE* null = std::fopen("/dev/null", "w")) dup2(fileno(null), 1);
    signal(SIGALRM, SIG_DFL);
    const std::string text = family.program(n);
    if (text.size() > SOURCE_MAX_BYTES) {
      std::fprintf(stderr, "families_bench: %s at %d: %zu bytes of text, more than the interpreter reads\n",
                   family.name, n, text.size());
      _exit(kExitWrongResult);
    }
    const unsigned char secret[1] = {7};
    Clock clock;
    PipelineHooks hooks;
    hooks.evaluationStarts = evaluationStarts;
    hooks.evaluationEnds = evaluationEnds;
    hooks.context = &clock;
    Report report = runPipeline(text, secret, hooks);
    if (report.kind != ReportKind::Result || report.text != family.expected(n)) {
      // A program of the table that does not give its result is a fault of
      // the family or of the evaluator: say what came instead.
      std::string want = family.expected(n), got = report.text;
      while (!want.empty() && want.back() == '\n') want.pop_back();
      while (!got.empty() && got.back() == '\n') got.pop_back();
      std::fprintf(stderr, "families_bench: %s at %d: expected \"%s\", got \"%s\"\n", family.name, n, want.c_str(),
                   got.c_str());
      _exit(kExitWrongResult);
    }
    const Sample s = clock.sample;
    if (write(fds[1], &s, sizeof s) != static_cast<ssize_t>(sizeof s)) _exit(kExitPipe);
    _exit(0);
  }
  close(fds[1]);
  Sample s{};
  const bool got = read(fds[0], &s, sizeof s) == static_cast<ssize_t>(sizeof s);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGALRM ? Outcome::TimedOut : Outcome::Crashed;
  if (!WIFEXITED(status)) return Outcome::Crashed;
  switch (WEXITSTATUS(status)) {
    case 0:
      break;
    case 1:
      return Outcome::OutOfMemory;
    case kExitWrongResult:
      return Outcome::WrongResult;
    default:
      return Outcome::Crashed;
  }
  if (!got) return Outcome::Crashed;
  out = s;
  return Outcome::Fits;
}

template <class T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The largest size whose text fits the interpreter's input.
int largestSize(const Family& family) {
  int n = 1;
  while (family.program(n + 1).size() <= SOURCE_MAX_BYTES) ++n;
  return n;
}

std::vector<int> sizesOf(const Family& family) {
  std::vector<int> sizes;
  if (family.growth == Growth::PowersOfTwo) {
    for (int k = 1; k <= family.maxExponent; ++k) sizes.push_back(1 << k);
    return sizes;
  }
  const int largest = largestSize(family);
  if (family.first < 1) sizes.push_back(family.first);
  for (int n = 1; n < largest; n *= 2) sizes.push_back(n);
  sizes.push_back(largest);
  return sizes;
}

void runFamily(const Family& family, int runs) {
  const std::vector<int> sizes = sizesOf(family);
  if (family.growth == Growth::PowersOfTwo)
    std::printf("%s (%ss 2^1 to 2^%d; text %zu to %zu bytes)\n", family.name, family.unit, family.maxExponent,
                family.program(sizes.front()).size(), family.program(sizes.back()).size());
  else
    std::printf("%s (largest size that fits 2048 bytes: %d)\n", family.name, sizes.back());
  std::printf("%5s %6s %10s %10s %12s %10s", "n", "bytes", "wall_ms", "cpu_ms", "peak_bytes", "bytes/n");
  if (family.ratioToFirst) std::printf(" %9s", "cpu/first");
  std::printf(" %s\n", "fits");
  std::vector<double> xs, ys;
  double firstCpu = 0;
  int failures = 0;
  int firstFailure = 0;
  Outcome firstFailureOutcome = Outcome::Fits;
  for (std::size_t index = 0; index < sizes.size(); ++index) {
    const int n = sizes[index];
    std::vector<double> times, cpus;
    std::vector<std::uint64_t> peaks;
    Outcome outcome = Outcome::Fits;
    for (int i = 0; i < runs && outcome == Outcome::Fits; ++i) {
      Sample s;
      outcome = measure(family, n, s);
      if (outcome == Outcome::Fits) {
        times.push_back(s.seconds);
        cpus.push_back(s.cpuSeconds);
        peaks.push_back(s.peakBytes);
      }
    }
    const std::size_t bytes = family.program(n).size();
    if (outcome == Outcome::Fits && median(times) >= 1.0) outcome = Outcome::TimedOut;
    if (outcome != Outcome::Fits) {
      if (failures++ == 0) firstFailure = n, firstFailureOutcome = outcome;
    }
    if (times.empty()) {
      std::printf("%5d %6zu %10s %10s %12s %10s", n, bytes, "-", "-", "-", "-");
      if (family.ratioToFirst) std::printf(" %9s", "-");
      std::printf(" %s\n", describe(outcome).c_str());
      continue;
    }
    const double cpuMs = median(cpus) * 1000.0;
    if (index == 0) firstCpu = cpuMs;
    const std::uint64_t peak = median(peaks);
    xs.push_back(n);
    ys.push_back(static_cast<double>(peak));
    char perUnit[32] = "-";
    if (n > 0) std::snprintf(perUnit, sizeof perUnit, "%.1f", static_cast<double>(peak) / n);
    std::printf("%5d %6zu %10.3f %10.3f %12llu %10s", n, bytes, median(times) * 1000.0, cpuMs,
                static_cast<unsigned long long>(peak), perUnit);
    if (family.ratioToFirst) {
      if (firstCpu > 0)
        std::printf(" %9.2f", cpuMs / firstCpu);
      else
        std::printf(" %9s", "-");
    }
    std::printf(" %s\n", describe(outcome).c_str());
  }
  if (xs.size() >= 2) {
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) mx += xs[i], my += ys[i];
    mx /= static_cast<double>(xs.size());
    my /= static_cast<double>(xs.size());
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) sxy += (xs[i] - mx) * (ys[i] - my), sxx += (xs[i] - mx) * (xs[i] - mx);
    std::printf("peak heap ~ %.0f + %.1f bytes per %s (least squares)\n", my - sxy / sxx * mx, sxy / sxx, family.unit);
  } else {
    std::printf("peak heap: fewer than two sizes finished, no line\n");
  }
  if (failures == 0)
    std::printf("every size fits (16 MiB, 1 s): yes\n\n");
  else
    std::printf("every size fits (16 MiB, 1 s): no (%d of %zu sizes do not; the first, n = %d: %s)\n\n", failures,
                sizes.size(), firstFailure, reason(firstFailureOutcome));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const char* only = argc > 2 ? argv[2] : nullptr;
  if (runs < 1) {
    std::fprintf(stderr, "usage: families_bench [RUNS [FAMILY]]   (RUNS at least 1)\n");
    return 2;
  }
  bool found = only == nullptr;
  for (const Family& family : kFamilies) found = found || std::strcmp(family.name, only) == 0;
  if (!found) {
    std::fprintf(stderr, "families_bench: no family \"%s\"; the families are:", only);
    for (const Family& family : kFamilies) std::fprintf(stderr, " %s", family.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  pipelineInit();
  for (const Family& family : kFamilies) {
    if (only != nullptr && std::strcmp(family.name, only) != 0) continue;
    runFamily(family, runs);
  }
  return 0;
}
