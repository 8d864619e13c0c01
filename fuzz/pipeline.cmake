# The whole-pipeline harness: parse, check, evaluate under the work budget.
varnel_fuzz_harness(pipeline varnel_pipeline)
