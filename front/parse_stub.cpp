// PLACEHOLDER until the parser lands.
#include "front/parse.h"
#include "runtime/messages.h"
namespace varnel {
ParsedProgram parseProgram(std::string_view) {
  ParsedProgram p;
  p.report = msg::kParseErrorPlain;
  return p;
}
}  // namespace varnel
