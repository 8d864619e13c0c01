// The playground page: an editor, the examples, Run, the practice secret,
// the explainer's diagnostics in place, practice reveal and Share.
//
// The page plays the part of varnel's driver. The program text and the
// practice secret go to a fresh worker per run (src/worker.js) as UTF-8
// bytes; the worker runs the interpreter's own pipeline compiled to
// WebAssembly, and the page shows the bytes it returns, unchanged. The
// page keeps the two time limits: the front limit from the moment the run
// starts, the evaluation limit from the moment the worker says evaluation
// starts; at either limit it ends the worker and shows the time-out report,
// whose text comes from the interpreter's catalogue (catalogue.json, made by
// the build), not from this file.
//
// Untrusted text (the program, a shared link, every report that quotes the
// program) is only ever inserted as text: textContent, never HTML.
import { EditorState, Prec, StateEffect, StateField, RangeSetBuilder } from "@codemirror/state";
import {
  EditorView, Decoration, keymap, lineNumbers, hoverTooltip, drawSelection, highlightActiveLine,
} from "@codemirror/view";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { syntaxHighlighting, defaultHighlightStyle, bracketMatching } from "@codemirror/language";
import catalogue from "varnel:catalogue";
import examples from "varnel:examples";
import { varnelLanguage } from "./language.js";

// The limits of the interpreter (driver/timelimit.h): 30 s for reading,
// parsing and checking, 1 s for evaluation.
const FRONT_LIMIT_MS = 30000;
const EVALUATION_LIMIT_MS = 1000;

const $ = (id) => document.getElementById(id);
const encoder = new TextEncoder();
const decoder = new TextDecoder();

// ---- Marks from the explainer: the diagnostic, its notes, the names ----

const setMarks = StateEffect.define();

const marksField = StateField.define({
  create: () => Decoration.none,
  update(marks, tr) {
    marks = marks.map(tr.changes);
    for (const e of tr.effects) if (e.is(setMarks)) marks = e.value;
    return marks;
  },
  provide: (f) => EditorView.decorations.from(f),
});

// Editor positions (UTF-16 units) for the byte offsets of the explainer's
// JSON, which count bytes of the UTF-8 text.
function byteOffsetsToPositions(text) {
  const positions = [0];
  let pos = 0;
  for (const ch of text) {
    const n = encoder.encode(ch).length;
    for (let i = 1; i < n; i++) positions.push(pos);
    pos += ch.length;
    positions.push(pos);
  }
  return (offset) => positions[Math.min(offset, positions.length - 1)];
}

// A mark over [from, to); an empty span covers the character after it (or
// before it at the end) so that it can be seen.
function markRange(doc, from, to) {
  if (from < to) return [from, to];
  if (from < doc.length) return [from, from + 1];
  if (from > 0) return [from - 1, from];
  return null;
}

// The name facts behind the name marks, looked up by the mark itself: the
// marks move with edits, and the hover finds the fact through whichever
// mark is under the pointer.
const factOfMark = new WeakMap();

// A mark over a name that shows `fact` when hovered.
function nameMark(className, fact) {
  const mark = Decoration.mark({ class: className });
  factOfMark.set(mark, fact);
  return mark;
}

function marksFor(doc, explanation, uses, toPos) {
  const ranges = [];
  const add = (span, deco) => {
    if (!span) return;
    const r = markRange(doc, toPos(span.start.offset), toPos(span.end.offset));
    if (r) ranges.push({ from: r[0], to: r[1], deco });
  };
  const d = explanation.diagnostic;
  if (d) {
    add(d.span, Decoration.mark({ class: "cm-varnel-error", attributes: { "data-varnel": "error" } }));
    for (const note of d.notes) add(note.span, Decoration.mark({ class: "cm-varnel-note" }));
  }
  // Each name's facts where it is bound and wherever it is used.
  const byBinder = new Map(explanation.names.map((n) => [n.span.start.offset, n]));
  for (const name of explanation.names) {
    add(name.span, nameMark("cm-varnel-name", name));
  }
  for (const [useBegin, useEnd, binderBegin] of uses) {
    const fact = byBinder.get(binderBegin);
    if (fact) add({ start: { offset: useBegin }, end: { offset: useEnd } }, nameMark("cm-varnel-use", fact));
  }
  ranges.sort((a, b) => a.from - b.from || a.to - b.to);
  const builder = new RangeSetBuilder();
  for (const r of ranges) builder.add(r.from, r.to, r.deco);
  return builder.finish();
}

// What the hover shows for a name: its type (labels included, as the
// interpreter prints types) and, for a function, what it may write.
function describeName(fact) {
  const lines = [`${fact.name} : ${fact.type}`];
  lines.push(fact.binder === "parameter" ? "a parameter" : "bound by let");
  fact.writesPublic.forEach((writes, i) => {
    const which = i === 0 ? "applied" : `applied to ${i + 1} arguments`;
    lines.push(`${which}: ${writes ? "may write public references" : "writes no public reference"}`);
  });
  return lines.join("\n");
}

const nameHover = hoverTooltip((view, pos) => {
  let found = null;
  view.state.field(marksField).between(pos, pos, (from, to, mark) => {
    const fact = factOfMark.get(mark);
    if (fact && from <= pos && pos <= to) found = { from, to, fact };
  });
  if (!found) return null;
  return {
    pos: found.from,
    end: found.to,
    above: true,
    create() {
      const dom = document.createElement("div");
      dom.className = "varnel-hover";
      dom.textContent = describeName(found.fact);
      return { dom };
    },
  };
});

// ---- The editor ----

const runKeys = Prec.highest(keymap.of([{ key: "Mod-Enter", run: () => { run(); return true; } }]));

// The editor lives in a shadow root: there CodeMirror's generated styles
// go into a constructed style sheet instead of a <style> element, which the
// page's Content-Security-Policy (style-src 'self') would refuse.
const editorRoot = $("editor").attachShadow({ mode: "open" });

// The marks' looks, inside the shadow root where the page's style sheet
// does not reach.
const marksTheme = EditorView.baseTheme({
  "&": { height: "28em", border: "1px solid #cfd8dc", backgroundColor: "#fff" },
  ".cm-scroller": { fontFamily: "ui-monospace, monospace" },
  ".cm-varnel-error": { textDecoration: "underline wavy #d32f2f", textDecorationSkipInk: "none", backgroundColor: "#ffebee" },
  ".cm-varnel-note": { textDecoration: "underline dotted #1565c0" },
  ".cm-varnel-name": { borderBottom: "1px dotted #90a4ae" },
  ".varnel-hover": { whiteSpace: "pre", padding: "0.3em 0.6em", font: "13px ui-monospace, monospace", maxWidth: "40em" },
});

const view = new EditorView({
  root: editorRoot,
  parent: editorRoot,
  state: EditorState.create({
    doc: examples.length > 0 ? examples[0].text : "",
    extensions: [
      runKeys, lineNumbers(), history(), drawSelection(), highlightActiveLine(), bracketMatching(),
      varnelLanguage, syntaxHighlighting(defaultHighlightStyle), marksField, nameHover, marksTheme,
      keymap.of([...defaultKeymap, ...historyKeymap]),
      EditorView.contentAttributes.of({ "aria-label": "program text" }),
      // A share link shown for an earlier text no longer holds this one.
      EditorView.updateListener.of((u) => { if (u.docChanged) $("share-note").textContent = ""; }),
    ],
  }),
});

function setProgram(text) {
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, effects: setMarks.of(Decoration.none) });
}

// ---- Examples ----

for (const [i, example] of examples.entries()) {
  const option = document.createElement("option");
  option.value = String(i);
  option.textContent = example.name;
  $("examples").append(option);
}
$("examples").addEventListener("change", (e) => {
  const example = examples[Number(e.target.value)];
  if (e.target.value !== "" && example) setProgram(example.text);
});

// ---- Share: the program alone, in the fragment ----

function toBase64Url(bytes) {
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function fromBase64Url(text) {
  const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

$("share").addEventListener("click", () => {
  // Only the program: the practice secret never leaves the page.
  const url = new URL(location.href);
  url.hash = "code=" + toBase64Url(encoder.encode(view.state.doc.toString()));
  window.history.replaceState(null, "", url.href);
  const note = $("share-note");
  note.textContent = "Link to this program (the practice secret is not in it): ";
  const link = document.createElement("a");
  link.href = url.href;
  link.textContent = "share link";
  note.append(link);
  if (navigator.clipboard) navigator.clipboard.writeText(url.href).catch(() => {});
});

function loadFromFragment() {
  const m = /^#code=([A-Za-z0-9_-]*)$/.exec(location.hash);
  if (!m) return;
  try {
    setProgram(new TextDecoder("utf-8", { fatal: true }).decode(fromBase64Url(m[1])));
  } catch {
    $("share-note").textContent = "The link's program could not be read.";
  }
}
window.addEventListener("hashchange", loadFromFragment);
loadFromFragment();

// ---- Running ----

let wasmModule = null;
let current = null;  // the worker of the run in progress and its timers

function stopCurrent() {
  if (!current) return;
  clearTimeout(current.timer);
  current.worker.terminate();
  current = null;
}

function showBytes(pre, bytes, status) {
  pre.textContent = decoder.decode(bytes);
  pre.dataset.status = String(status);
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  // The exact bytes, for tools that compare them with varnel's output.
  pre.dataset.bytes = btoa(binary);
  pre.classList.toggle("refused", status !== 0);
}

function showExplanation(doc, text, explanation, uses) {
  const box = $("diagnostic");
  box.replaceChildren();
  $("reveal-box").hidden = !(explanation && explanation.kind === "cannot-reveal");
  $("revealed").textContent = "";
  if (!explanation) return;
  if (view.state.doc === doc) {
    view.dispatch({ effects: setMarks.of(marksFor(doc, explanation, uses, byteOffsetsToPositions(text))) });
  }
  const para = (cls, content) => {
    const p = document.createElement("p");
    p.className = cls;
    p.textContent = content;
    box.append(p);
  };
  for (const d of [explanation.diagnostic, ...explanation.warnings]) {
    if (!d) continue;
    para("message", `${d.severity}: ${d.message}`);
    for (const note of d.notes) para("note", `note: ${note.message}`);
    for (const help of d.help) para("help", `help: ${help}`);
  }
  if (explanation.truncationNote) para("note", explanation.truncationNote);
}

// Starts a worker on `jobs`; `onDone(job, status, bytes)` hears each job's
// bytes; the time limits give the catalogue's reports for "run" and
// "reveal" jobs.
function startWorker(jobs, source, secret, handlers) {
  stopCurrent();
  const worker = new Worker("worker.js");
  const run = { worker, timer: 0, job: null };
  current = run;
  const limit = (ms, report) => {
    clearTimeout(run.timer);
    run.timer = setTimeout(() => {
      if (current !== run) return;
      stopCurrent();
      handlers.done(run.job, 1, encoder.encode(report));
      handlers.finished();
    }, ms);
  };
  let remaining = jobs.length;
  worker.onmessage = ({ data }) => {
    if (current !== run) return;
    switch (data.type) {
      case "job":
        run.job = data.job;
        if (data.job !== "explain") {
          handlers.started(data.job);
          limit(FRONT_LIMIT_MS, catalogue.frontTimedOut);
        }
        break;
      case "evaluationStarts":
        handlers.evaluating();
        limit(EVALUATION_LIMIT_MS, catalogue.evaluationTimedOut);
        break;
      case "evaluationEnds":
        clearTimeout(run.timer);
        break;
      case "done":
      case "exit":
      case "failure":
        clearTimeout(run.timer);
        if (data.type === "failure") {
          handlers.failed(data.job, data.message);
        } else {
          handlers.done(data.job, data.status, data.bytes, data.uses);
        }
        // The run goes on without an explanation when explaining failed; a
        // run or reveal that failed ends the worker's use.
        if (--remaining === 0 || (data.type !== "done" && data.job !== "explain")) {
          stopCurrent();
          handlers.finished();
        }
        break;
    }
  };
  worker.postMessage({ wasm: wasmModule, source, secret, jobs });
}

let lastRun = null;

function setStatus(text) { $("status").textContent = text; }

function run() {
  if (!wasmModule) return;
  const doc = view.state.doc;
  const text = doc.toString();
  const source = encoder.encode(text);
  const secret = encoder.encode($("secret").value);
  lastRun = { source, secret };
  $("output").textContent = "";
  delete $("output").dataset.status;
  delete $("output").dataset.bytes;
  setStatus("running…");
  let started = 0;
  startWorker(["explain", "run"], source, secret, {
    started: () => {},
    evaluating: () => { started = performance.now(); },
    done(job, status, bytes, uses) {
      if (job === "explain") {
        // Only a finished explanation is JSON: one that ran out of memory
        // leaves the heap's report line, and nothing is shown for it.
        let explanation = null;
        let nameUses = [];
        try {
          explanation = JSON.parse(decoder.decode(bytes));
          nameUses = JSON.parse(decoder.decode(uses));
        } catch {
          explanation = null;
        }
        showExplanation(doc, text, explanation, nameUses);
      } else {
        showBytes($("output"), bytes, status);
        setStatus(started ? `evaluated in ${Math.round(performance.now() - started)} ms` : "");
      }
    },
    failed(job, message) {
      if (job === "explain") return;
      $("output").textContent = `playground: the module failed (${message})`;
    },
    finished: () => { if (!$("output").dataset.status) setStatus(""); },
  });
}

$("run").addEventListener("click", run);

$("reveal").addEventListener("click", () => {
  if (!lastRun) return;
  const out = $("revealed");
  out.textContent = "computing…";
  startWorker(["reveal"], lastRun.source, lastRun.secret, {
    started: () => {},
    evaluating: () => {},
    done(job, status, bytes) {
      if (status === 0) {
        out.textContent = "practice only: " + decoder.decode(bytes);
      } else if (bytes.length > 0) {
        showBytes(out, bytes, status);
      } else {
        out.textContent = "Nothing to reveal: this program is not refused for its result alone.";
      }
    },
    failed(job, message) { out.textContent = `playground: the module failed (${message})`; },
    finished: () => {},
  });
});

// ---- Start: the module is compiled once and given to every worker ----

fetch("varnel.wasm")
  .then((r) => {
    if (!r.ok) throw new Error(`varnel.wasm: ${r.status}`);
    return r.arrayBuffer();
  })
  .then((bytes) => WebAssembly.compile(bytes))
  .then((module) => {
    wasmModule = module;
    $("run").disabled = false;
    document.body.dataset.ready = "true";
  })
  .catch((e) => setStatus(`The interpreter could not be loaded: ${e.message}`));
