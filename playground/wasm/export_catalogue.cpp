// Writes catalogue.json: the reports the page shows without the module's
// help (the module that would print them has been ended), from the
// catalogue itself.
//
//   node export_catalogue.js OUT.json
#include <cstdio>
#include <string>
#include <string_view>

#include "explain/explain.h"
#include "lang/messages.h"
#include "pipeline/report.h"

namespace {

std::string quoted(std::string_view s) {
  std::string out;
  varnel::explain::jsonString(out, s);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: export_catalogue OUT.json\n", stderr);
    return 2;
  }
  constexpr auto evalTimeout = varnel::timeoutReport<varnel::msg::kEvalTimedOut>();
  constexpr auto frontTimeout = varnel::timeoutReport<varnel::msg::kFrontTimedOut>();
  const std::string json = "{\"evaluationTimedOut\":" + quoted(evalTimeout.view()) +
                           ",\"frontTimedOut\":" + quoted(frontTimeout.view()) +
                           ",\"outOfMemory\":" + quoted(varnel::msg::kOutOfMemory) + "}\n";
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(json.data(), 1, json.size(), f) != json.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
