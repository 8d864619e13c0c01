// PLACEHOLDER until the evaluator lands.
#include "eval/eval.h"
#include "runtime/errors.h"
namespace varnel {
// The arguments are ignored and a default Computation is returned. The other three functions
// raise: Fail for run and resolveOutcome, NotFound for lookupLocation.
ComputationPtr eval(const TermPtr&, std::int32_t) { return ComputationPtr(new Computation()); }
OutcomePtr run(const ComputationPtr&, const EvalState&) { throw Fail{"evaluator not built"}; }
Resolved resolveOutcome(const OutcomePtr&) { throw Fail{"evaluator not built"}; }
TermPtr lookupLocation(const EvalState&, std::int32_t) { throw NotFound{}; }
}  // namespace varnel
