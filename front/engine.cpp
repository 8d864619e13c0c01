#include "front/engine.h"

namespace varnel {

ParseEngine::ParseEngine(CharStream origin, const ParserTuning& tuning)
    : tuning_(tuning), origin_(origin), cache_(origin) {
  // At most about seven frames per character of nesting ("(" opens
  // ReadTerm, four levels, Apply and Atom): reserving that up front spares
  // the copies of a growing stack, and untouched capacity costs no page.
  stack_.reserve(7 * (std::size_t{origin.index()} + origin.size() + 1) + 8);
}

}  // namespace varnel
