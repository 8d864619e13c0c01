// The browser's entry points into the interpreter, as plain C functions for
// the page's script.
//
// The page plays the driver's part: it holds the program text and the
// practice secret, keeps the time limits (a worker ended at the limit) and
// shows the report. Everything between the two texts and the report is the
// same pipeline varnel runs (pipeline/pipeline.h) and the same explainer
// varnel-explain runs (explain/explain.h); nothing here decides or words a
// verdict.
//
// Bytes cross as (pointer, length) pairs in the module's memory; a result
// stays in one buffer, read with varnel_output/varnel_output_size, until
// the next call. The program text is cut to SOURCE_MAX_BYTES here, as the
// interpreter's intake cuts standard input, and the secret to its first
// SECRET_MAX_BYTES bytes, as flag.txt is read.
//
// The accounted heap (base/heap.cpp) is linked in, so a run that exhausts
// it writes the catalogue's out-of-memory line to standard output and ends
// the module, as it ends the native process.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pipeline/pipeline.h"

extern "C" {

// Shared constants and the heap's exhaustion report; once per module.
void varnel_init();
// The run's report, exactly what varnel writes to standard output; returns
// its exit status. Calls the module's onEvaluationStarts and
// onEvaluationEnds (if the page gave them) around evaluation.
int varnel_run(const char* source, std::size_t sourceLength, const unsigned char* secret, std::size_t secretLength);
// varnel-explain --json for the text (named "playground.vl"); returns
// varnel-explain's exit status (0 accepted, 1 refused).
int varnel_explain(const char* source, std::size_t sourceLength);
// Where each name is used, for the page's hover cards: a JSON array of
// [use begin, use end, binder begin, binder end] byte offsets, one per
// occurrence of a name bound by the text (flag is bound by none), from the
// parser's source map of the text cut as the interpreter cuts it; empty
// when the text does not parse. Returns 0.
int varnel_name_uses(const char* source, std::size_t sourceLength);
// What the last call produced.
const char* varnel_output();
std::size_t varnel_output_size();

}  // extern "C"

namespace varnel::playground {

// The program text as the interpreter's intake would read it.
std::string_view intake(const char* source, std::size_t length);
// Sets what varnel_output gives.
void setOutput(std::string text);
// Hooks that tell the page when evaluation starts and ends (its clock for
// the evaluation limit runs from the start).
PipelineHooks evaluationHooks();

}  // namespace varnel::playground
