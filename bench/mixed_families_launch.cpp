// `make bench` runs every executable that bench/*.cmake defines, with VARNEL
// set to the interpreter; the random-program figure is a Python script, so
// this target only hands it over: python3 bench/mixed_families.py VARNEL
// [ARGS...]. Without VARNEL the interpreter of this build is used. The
// script's exit status is this program's (1 when a program came out wrong
// or did not parse or check).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  const char* varnel = std::getenv("VARNEL");
  if (varnel == nullptr || *varnel == '\0') varnel = VARNEL_BINARY;
  std::vector<char*> args;
  args.push_back(const_cast<char*>("python3"));
  args.push_back(const_cast<char*>(MIXED_FAMILIES_SCRIPT));
  args.push_back(const_cast<char*>(varnel));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp("python3", args.data());
  std::perror("mixed_families: python3");
  return 2;
}
