/*
 * Exposes the interpreter to the page's script. Every exported call leaves its text in the one
 * shared output buffer, which varnel_output and varnel_output_size read until the next call
 * replaces it. varnel_init must run first, to build the shared types and install the out-of-memory
 * text. Runs cut the source through intake and tell the page, through the hooks, when evaluation
 * starts and ends.
 */
#include "playground/wasm/glue.h"

#include <emscripten.h>

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "base/heap.h"
#include "explain/explain.h"
#include "front/front.h"
#include "lang/messages.h"
#include "lang/term.h"
#include "pipeline/pipeline.h"

// Checked at compile time, so a catalogue edit that drops or changes the heap size in the
// out-of-memory text fails the build.
static_assert(varnel::namesHeapLimit(varnel::msg::kOutOfMemory),
              "the out-of-memory report must state the heap's real size");

namespace {

// The text behind varnel_output; its data() pointer is good only until the next exported call
// reassigns it.
std::string output;

// The page's clock for the evaluation limit starts when the worker says so.
EM_JS(void, notifyEvaluationStarts, (), {
  if (Module["onEvaluationStarts"]) Module["onEvaluationStarts"]();
});
EM_JS(void, notifyEvaluationEnds, (), {
  if (Module["onEvaluationEnds"]) Module["onEvaluationEnds"]();
});

void evaluationStarts(void*) { notifyEvaluationStarts(); }
void evaluationEnds(void*) { notifyEvaluationEnds(); }

}  // namespace

namespace varnel::playground {

// Cuts without copying: a 3000-byte text becomes a view of its first 2048 bytes.
std::string_view intake(const char* source, std::size_t length) { return {source, std::min(length, SOURCE_MAX_BYTES)}; }

void setOutput(std::string text) { output = std::move(text); }

PipelineHooks evaluationHooks() {
  PipelineHooks hooks;
  hooks.evaluationStarts = evaluationStarts;
  hooks.evaluationEnds = evaluationEnds;
  return hooks;
}

}  // namespace varnel::playground

extern "C" {

EMSCRIPTEN_KEEPALIVE void varnel_init() {
  varnel::pipelineInit();
  varnel::setHeapExhaustedReport(varnel::msg::kOutOfMemory);
}

EMSCRIPTEN_KEEPALIVE int varnel_run(const char* source, std::size_t sourceLength, const unsigned char* secret,
                                    std::size_t secretLength) {
  varnel::Report report =
      varnel::runPipeline(varnel::playground::intake(source, sourceLength),
                          std::span<const unsigned char>(secret, secretLength), varnel::playground::evaluationHooks());
  // Only the text is kept; the status goes back as the return value.
  output = std::move(report.text);
  return report.status;
}

EMSCRIPTEN_KEEPALIVE int varnel_explain(const char* source, std::size_t sourceLength) {
  // The explainer cuts the text itself (and says so in its report).
  const varnel::explain::Explanation e = varnel::explain::explainSource({source, sourceLength});
  output = varnel::explain::renderJson(e, "playground.vl");
  return e.verdict == varnel::explain::Verdict::Accepted ? 0 : 1;
}

EMSCRIPTEN_KEEPALIVE int varnel_name_uses(const char* source, std::size_t sourceLength) {
  varnel::SourceMap map;
  // The map is filled from the cut text, so every span below is a byte offset within it.
  const varnel::Verdict verdict = varnel::judgeSource(varnel::playground::intake(source, sourceLength), &map);
  std::string json = "[";
  if (verdict.parsed.ok) {
    // Only the returned tree's nodes are looked up: the map also holds
    // terms of alternatives the parser dropped.
    std::vector<const varnel::Term*> pending{verdict.parsed.term.get()};
    // Depth-first over an explicit stack; children are pushed before the Var test, so every node
    // is visited.
    while (!pending.empty()) {
      const varnel::Term* t = pending.back();
      pending.pop_back();
      for (const varnel::Term* child : varnel::childrenOf(*t)) pending.push_back(child);
      if (t->kind != varnel::TermKind::Var) continue;
      const auto binder = map.binders.find(static_cast<const varnel::Var&>(*t).id);
      const auto use = map.terms.find(t);
      // A use whose variable has no binder entry, such as flag bound only by the wrapper, or which
      // has no span, is skipped.
      if (binder == map.binders.end() || use == map.terms.end()) continue;
      // A size above 1 means an entry already follows the opening bracket.
      if (json.size() > 1) json += ",";
      json += "[" + std::to_string(use->second.begin) + "," + std::to_string(use->second.end) + "," +
              std::to_string(binder->second.span.begin) + "," + std::to_string(binder->second.span.end) + "]";
    }
  }
  output = json + "]";
  return 0;
}

EMSCRIPTEN_KEEPALIVE const char* varnel_output() { return output.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t varnel_output_size() { return output.size(); }

}  // extern "C"
