#include "front/front.h"

#include "front/parser.h"

namespace varnel {

ParsedProgram parseProgram(std::string_view text) { return parseProgramWith(text, ParserTuning()); }

}  // namespace varnel
