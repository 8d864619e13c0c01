// The release decision.
//
// releasable looks only at labels and reference nesting of the program's
// type, never at values: a private label at the top or inside nested
// references refuses the result before the program runs. The released
// value is rendered by the evaluator's valueToString (eval/eval.h).
#pragma once

#include <string>

#include "lang/tycon.h"

namespace varnel {

bool releasable(const Tycon& t);

}  // namespace varnel
