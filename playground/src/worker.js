// One worker per run: the page ends it at the time limit, which is the only
// way to stop WebAssembly that is running. Every job gets a fresh instance
// of the module (its own memory and accounted heap), so one job's leftovers
// never change what the next one does, as one process per run natively.
//
// In:  { wasm: WebAssembly.Module, source: Uint8Array, secret: Uint8Array,
//        jobs: ["explain" | "run" | "reveal", ...] }
// Out, in order: per job, { type: "job", job } when it starts, then
//   { type: "evaluationStarts" } / { type: "evaluationEnds" } around
//   evaluation, then { type: "done", job, status, bytes } (for "explain",
//   also `uses`: varnel_name_uses's JSON) or, when the
//   module ended itself (the heap's exhaustion report),
//   { type: "exit", job, status, bytes } with what it wrote to standard
//   output, or { type: "failure", job, message } for a trap.
importScripts("varnel.js");

function instantiate(wasm, stdout) {
  return createVarnel({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
      return {};
    },
    // Standard output arrives line by line without the newline.
    print: (line) => stdout.push(line + "\n"),
    printErr: (line) => stdout.push(line + "\n"),
    onEvaluationStarts: () => postMessage({ type: "evaluationStarts" }),
    onEvaluationEnds: () => postMessage({ type: "evaluationEnds" }),
  });
}

// Copies bytes into the module's memory; the caller frees the pointer.
function put(m, bytes) {
  const p = m._malloc(Math.max(bytes.length, 1));
  m.HEAPU8.set(bytes, p);
  return p;
}

function output(m) {
  const p = m._varnel_output();
  return m.HEAPU8.slice(p, p + m._varnel_output_size());
}

async function runJob(job, { wasm, source, secret }) {
  const stdout = [];
  const m = await instantiate(wasm, stdout);
  postMessage({ type: "job", job });
  try {
    m._varnel_init();
    const src = put(m, source);
    const sec = put(m, secret);
    let status;
    if (job === "explain") {
      status = m._varnel_explain(src, source.length);
      const explanation = output(m);
      m._varnel_name_uses(src, source.length);
      postMessage({ type: "done", job, status, bytes: explanation, uses: output(m) });
      return;
    } else if (job === "run") {
      status = m._varnel_run(src, source.length, sec, secret.length);
    } else {
      status = m._varnel_practice_reveal(src, source.length, sec, secret.length);
    }
    postMessage({ type: "done", job, status, bytes: output(m) });
  } catch (e) {
    if (e && e.name === "ExitStatus") {
      postMessage({ type: "exit", job, status: e.status, bytes: new TextEncoder().encode(stdout.join("")) });
    } else {
      postMessage({ type: "failure", job, message: String(e && e.message ? e.message : e) });
    }
  }
}

onmessage = async (event) => {
  for (const job of event.data.jobs) await runJob(job, event.data);
};
