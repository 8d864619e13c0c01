// front_bench: parse time for the worst-shaped 2048-byte programs.
//
// Every row is one program filling the source limit (2048 bytes, or just
// under where the shape needs it), chosen to stress one feature of the
// parser: nesting depth (parentheses, prefixes, let/if/fn forms, parenthesized
// types), long flat chains, and the shapes that re-read text after a failure
// (operands dropped inside trailing forms, which cost exponential time when
// every failed attempt runs again). For each it prints the median wall time
// of parseProgram over 41 runs, the engine steps per source byte, the
// failures replayed, the peak heap the parse allocated (the interpreter's
// accounted heap is linked in), and how the parse ended. A last row gives the
// slowest of a few thousand random deeply nested, randomly damaged programs.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/heap.h"
#include "bigint/bigint_text.h"
#include "front/front.h"

namespace {

using namespace varnel;

constexpr std::size_t kLimit = 2048;

std::string fill(const std::string& open, const std::string& middle, const std::string& close) {
  std::string a, b;
  while (a.size() + open.size() + middle.size() + b.size() + close.size() <= kLimit) {
    a += open;
    b += close;
  }
  return a + middle + b;
}

// start, then as many units as fit, then end.
std::string framed(const std::string& start, const std::string& unit, const std::string& end) {
  std::string s = start;
  while (s.size() + unit.size() + end.size() <= kLimit) s += unit;
  return s + end;
}
std::string repeatTo(const std::string& unit, const std::string& end = "") { return framed("", unit, end); }

struct Measure {
  double medianUs;
  ParserStats stats;
  std::size_t peakHeap;
  std::string ending;
};

Measure measure(const std::string& text, int runs = 41) {
  std::vector<double> us;
  Measure m{};
  for (int i = 0; i < runs; ++i) {
    ParserStats stats;
    ParserTuning tuning;
    tuning.stats = &stats;
    std::size_t before = heapBytesInUse();
    heapResetPeak();
    auto t0 = std::chrono::steady_clock::now();
    ParsedProgram p = parseProgram(text, tuning);
    auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    if (i == 0) {
      m.stats = stats;
      m.peakHeap = heapPeakBytes() - before;
      m.ending = p.ok ? "parsed" : p.report.substr(0, p.report.find('\n'));
      if (m.ending.size() > 44) m.ending = m.ending.substr(0, 41) + "...";
    }
  }
  std::sort(us.begin(), us.end());
  m.medianUs = us[us.size() / 2];
  return m;
}

void row(const char* name, const std::string& text) {
  Measure m = measure(text);
  std::printf("%-30s %5zu %9.1f %8.1f %8llu %9.0f  %s\n", name, text.size(), m.medianUs,
              static_cast<double>(m.stats.steps) / static_cast<double>(text.size()),
              static_cast<unsigned long long>(m.stats.replays), static_cast<double>(m.peakHeap) / 1024.0,
              m.ending.c_str());
}

// Random programs: nested forms with random damage, cut to 2048 bytes.
class Maker {
 public:
  explicit Maker(std::uint32_t seed) : rng_(seed) {}
  // Names a and b are bound around everything, so that most programs get
  // far before an unbound name (only ever bound by inner lets) ends them.
  std::string program() {
    std::string s = "let a=1in let b=1in ";
    while (s.size() < kLimit) {
      s += expr(8);
      s += " ; ";
    }
    return s.substr(0, kLimit);
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string maybe(const char* t) { return pick(8) == 0 ? "" : t; }
  // Parts are drawn in order, one statement each, so the sequence of random
  // numbers does not depend on the compiler's order of evaluation.
  std::string expr(int d) {
    const char* const names[] = {"a", "b", "flag", "x"};
    if (d == 0) return pick(2) ? names[pick(4)] : "1";
    std::string out;
    switch (pick(9)) {
      case 0:
        out = pick(2) ? "let x=" : "let a=";
        out += expr(d - 1);
        out += maybe(" in ");
        out += expr(d - 1);
        return out;
      case 1:
        out = "(";
        out += expr(d - 1);
        out += maybe(")");
        return out;
      case 2:
        out = "if ";
        out += expr(d - 1);
        out += maybe(" then ");
        out += expr(d - 1);
        out += maybe(" else ");
        out += expr(d - 1);
        return out;
      case 3:
        out = pick(2) ? "fn (a : (int -> int)" : "fn (a : ((((int";
        out += maybe(")");
        out += " => ";
        out += expr(d - 1);
        return out;
      case 4:
        out = expr(d - 1);
        out += " + ";
        out += pick(3) ? expr(d - 1) : "(";
        return out;
      case 5:
        out = expr(d - 1);
        out += " ; ";
        out += expr(d - 1);
        return out;
      case 6:
        out = "!";
        out += expr(d - 1);
        return out;
      case 7:
        out = expr(d - 1);
        out += " ";
        out += expr(d - 1);
        return out;
      default:
        out = expr(d - 1);
        out += " :> int";
        return out;
    }
  }
  std::mt19937 rng_;
};

}  // namespace

int main() {
  std::printf("%-30s %5s %9s %8s %8s %9s  %s\n", "shape", "bytes", "median_us", "steps/B", "replays", "heap_KiB",
              "ending");
  row("parentheses", fill("(", "1", ")"));
  row("unclosed parentheses", repeatTo("("));
  row("prefix !", repeatTo("!", "flag"));
  row("prefix ref", repeatTo("ref ", "1"));
  row("!( nesting", fill("!(", "1", ")"));
  row("let forms", repeatTo("let a=1in ", "a"));
  row("if forms in conditions", fill("if ", "1", "then 1else 1"));
  row("if forms in else branches", repeatTo("if 1then 1else ", "1"));
  row("fn forms", repeatTo("fn(a:int)=>", "a"));
  row("parenthesized type", fill("(", "int", ")").substr(0, kLimit - 14).insert(0, "fn (x : ").append(") => x"));
  row("unclosed type parentheses", framed("fn (x : ", "(", ""));
  row("arrow chain type", framed("fn (x : ", "int->", "int) => x"));
  row("ref chain type", framed("1 :> ", "ref ", "int"));
  row("flat sum", repeatTo("1+", "1"));
  row("flat application", repeatTo("flag ", "flag"));
  row("flat sequence", repeatTo("1;", "1"));
  row("coercion chain", framed("1", ":>int", ""));
  row("dropped operands in lets", repeatTo("let a=1in let a=1in 1+("));
  row("dropped operands in ifs", repeatTo("if 1then 1else 1+("));
  row("dropped arguments in fns", repeatTo("fn(a:int)=>a(fn(b:int)=>a b "));
  row("dropped operands, names used", repeatTo("let a=1in let b=a in a+(b a b a "));
  row("many lets, dropped at bottom", repeatTo("let a=1in ", "1+(1+(1+(1+(1+(1+(1+(1+(1"));
  row("lets around unclosed parens", repeatTo("let a=1in 1+(((((((((((((((((((("));
  row("dropped operands, rebound name", repeatTo("let x=1in 1+(x "));
  row("dropped, name bound once", framed("let x=1in ", "if 1then 1else 1+(x ", ""));

  // The slowest of many random programs.
  Maker maker(12345);
  std::string worst;
  double worstUs = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text = maker.program();
    Measure m = measure(text, 3);
    if (m.medianUs > worstUs) {
      worstUs = m.medianUs;
      worst = text;
    }
  }
  row("slowest of 3000 random", worst);
  return 0;
}
