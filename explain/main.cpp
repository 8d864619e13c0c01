// varnel-explain: says why the interpreter accepts or refuses a program.
//
//   varnel-explain [--json] [--color=auto|always|never] [FILE]
//
// Reads FILE (standard input when there is none, or when it is "-"), judges
// it exactly as varnel would, and writes the explanation to standard output.
// It never reads flag.txt and never runs the program. Exit status: 0 when
// the program is accepted, 1 when it is refused, 2 when the command line or
// the input cannot be used. Colour is used on a terminal only, unless
// --color says otherwise; NO_COLOR in the environment, or TERM=dumb, turns
// the automatic choice off.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "explain/explain.h"
#include "pipeline/verdict.h"

namespace {

constexpr const char* kUsage =
    "usage: varnel-explain [--json] [--color=auto|always|never] [FILE]\n"
    "Explains why varnel accepts or refuses the program in FILE (standard input\n"
    "when FILE is absent or \"-\"). Never reads flag.txt, never runs the program.\n"
    "Exit status: 0 accepted, 1 refused, 2 usage or input error.\n";

enum class Colour { Auto, Always, Never };

bool writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = write(fd, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

[[noreturn]] void fail(const std::string& message) {
  writeAll(2, "varnel-explain: " + message + "\n");
  std::exit(2);
}

// The whole input (the explanation says when the interpreter would read
// less of it).
std::string readAll(int fd, const std::string& name) {
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(name + ": " + std::strerror(errno));
    }
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

bool colourAuto() {
  if (isatty(1) == 0) return false;
  if (const char* no = std::getenv("NO_COLOR"); no != nullptr && *no != '\0') return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  Colour colour = Colour::Auto;
  const char* file = nullptr;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (options && a == "--") {
      options = false;
    } else if (options && a == "--json") {
      json = true;
    } else if (options && (a == "--color=auto" || a == "--colour=auto")) {
      colour = Colour::Auto;
    } else if (options && (a == "--color=always" || a == "--colour=always" || a == "--color")) {
      colour = Colour::Always;
    } else if (options && (a == "--color=never" || a == "--colour=never")) {
      colour = Colour::Never;
    } else if (options && (a == "-h" || a == "--help")) {
      writeAll(1, kUsage);
      return 0;
    } else if (options && a.size() > 1 && a[0] == '-') {
      writeAll(2, "varnel-explain: unknown option " + std::string(a) + "\n");
      writeAll(2, kUsage);
      return 2;
    } else if (file == nullptr) {
      file = argv[i];
    } else {
      writeAll(2, std::string("varnel-explain: one program at a time\n") + kUsage);
      return 2;
    }
  }

  std::string name = "<stdin>";
  std::string text;
  if (file == nullptr || std::strcmp(file, "-") == 0) {
    text = readAll(0, name);
  } else {
    name = file;
    int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(name + ": " + std::strerror(errno));
    text = readAll(fd, name);
    close(fd);
  }

  varnel::pipelineInit();
  const varnel::explain::Explanation e = varnel::explain::explainSource(text);
  const bool useColour = colour == Colour::Always || (colour == Colour::Auto && colourAuto());
  const std::string out =
      json ? varnel::explain::renderJson(e, name) : varnel::explain::renderText(e, name, text, !json && useColour);
  if (!writeAll(1, out)) fail(std::string("standard output: ") + std::strerror(errno));
  return e.verdict == varnel::explain::Verdict::Accepted ? 0 : 1;
}
