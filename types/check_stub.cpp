// PLACEHOLDER until the checker lands.
#include "types/check.h"
#include "runtime/errors.h"
namespace varnel {
TyconPtr checkProgram(const TermPtr&) { throw Fail{"checker not built"}; }
}  // namespace varnel
