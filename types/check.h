// The term checker: gives a parsed program its labelled type or rejects it.
//
// One bottom-up pass with a persistent context from VarId to Tycon. Besides
// the type, every term gets a write label: Public when evaluating it may
// write a public reference. An `if` on a private condition must not write
// public references in either branch and gives a private result (a
// program-counter discipline), so no public output depends on a secret
// condition. The first violation raises TypeError (reported to the user),
// Fail or NotFound (internal states that parsed programs never reach).
#pragma once

#include "front/term.h"
#include "types/tycon.h"

namespace varnel {

// Types a closed term (the driver's wrapped program) in the empty context.
TyconPtr checkProgram(const TermPtr& program);

}  // namespace varnel
