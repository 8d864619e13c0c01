// `make bench` runs every executable that bench/*.cmake defines, with VARNEL
// set to the interpreter. Some figures come from Python scripts; a target
// built from this file only hands over to one: python3 SCRIPT VARNEL
// [ARGS...], where SCRIPT is the compile definition LAUNCHED_SCRIPT. Without
// VARNEL the interpreter of this build is used. The script's exit status is
// this program's (each script says what makes it 1).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  const char* varnel = std::getenv("VARNEL");
  if (varnel == nullptr || *varnel == '\0') varnel = VARNEL_BINARY;
  std::vector<char*> args;
  args.push_back(const_cast<char*>("python3"));
  args.push_back(const_cast<char*>(LAUNCHED_SCRIPT));
  args.push_back(const_cast<char*>(varnel));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp("python3", args.data());
  std::perror(LAUNCHED_SCRIPT);
  return 2;
}
