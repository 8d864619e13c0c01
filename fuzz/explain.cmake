# The explainer's harness: explainSource and its renderings, with the
# checks of explain_fuzz.cpp.
varnel_fuzz_harness(explain varnel_explain)
