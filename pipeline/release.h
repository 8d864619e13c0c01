// The release decision and the rendering of released results.
//
// releasable looks only at labels and reference nesting of the program's
// type, never at values: a private label at the top or inside nested
// references refuses the result before the program runs. valueToString runs
// only after evaluation, on the value of the selected leaf, with that leaf's
// store for locations; it is the one place that looks at run-time data.
#pragma once

#include <string>

#include "eval/eval.h"
#include "lang/tycon.h"

namespace varnel {

bool releasable(const Tycon& t);
// "()", "true"/"false", decimal integers ("~" negative, "NaN"), "fn", and
// "ref " + the text of the stored value for a location. Raises NotFound for
// a missing location and Fail "Not a value!" for a non-value.
std::string valueToString(const TermPtr& value, const EvalState& state);

}  // namespace varnel
