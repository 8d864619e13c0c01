// Builds the static site: node build.mjs WASM_DIR OUT_DIR EXAMPLES_DIR
//
// WASM_DIR holds the emscripten build (varnel.js, varnel.wasm and
// catalogue.json); OUT_DIR receives index.html, playground.js,
// playground.css, worker.js and the module. The examples and the catalogue
// are read at build time and bundled, so the page needs nothing but these
// files, all from its own origin.
import * as esbuild from "esbuild";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const [wasmDir, outDir, examplesDir] = process.argv.slice(2).map((p) => path.resolve(p));
if (!examplesDir) {
  console.error("usage: node build.mjs WASM_DIR OUT_DIR EXAMPLES_DIR");
  process.exit(2);
}

// varnel:catalogue is the build's catalogue.json; varnel:examples is every
// examples/NAME.vl, in name order.
const generated = {
  name: "varnel-generated",
  setup(build) {
    build.onResolve({ filter: /^varnel:/ }, (args) => ({ path: args.path, namespace: "varnel" }));
    build.onLoad({ filter: /.*/, namespace: "varnel" }, (args) => {
      if (args.path === "varnel:catalogue") {
        const file = path.join(wasmDir, "catalogue.json");
        return { contents: fs.readFileSync(file, "utf8"), loader: "json", watchFiles: [file] };
      }
      if (args.path === "varnel:examples") {
        const names = fs.readdirSync(examplesDir).filter((n) => n.endsWith(".vl")).sort();
        const list = names.map((n) => ({ name: n, text: fs.readFileSync(path.join(examplesDir, n), "utf8") }));
        return { contents: JSON.stringify(list), loader: "json" };
      }
      return null;
    });
  },
};

fs.mkdirSync(outDir, { recursive: true });
const common = { bundle: true, minify: true, target: "es2020", logLevel: "warning", legalComments: "none" };
await esbuild.build({
  ...common, entryPoints: [path.join(here, "src/main.js")], outfile: path.join(outDir, "playground.js"),
  format: "iife", plugins: [generated],
});
await esbuild.build({
  ...common, entryPoints: [path.join(here, "src/worker.js")], outfile: path.join(outDir, "worker.js"), format: "iife",
});
await esbuild.build({
  ...common, entryPoints: [path.join(here, "src/style.css")], outfile: path.join(outDir, "playground.css"),
});
for (const f of ["index.html", "favicon.svg"]) fs.copyFileSync(path.join(here, f), path.join(outDir, f));
for (const f of ["varnel.js", "varnel.wasm"]) fs.copyFileSync(path.join(wasmDir, f), path.join(outDir, f));
