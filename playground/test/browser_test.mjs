// The playground in headless Chromium (the system's browser, driven by
// puppeteer-core), against varnel and varnel-explain built natively.
//
//   node browser_test.mjs --site DIR --varnel BIN --explain BIN --out DIR
//                         [--screenshot FILE] [--chromium BIN]
//
// DIR is served on 127.0.0.1 by Python's http.server, as
// `make playground-serve` serves it. What is checked:
//   - every example and the golden cases (tests/golden; not those that end
//     at a time or heap limit natively) give varnel's exact output bytes and
//     exit status with the same practice secret;
//   - the examples menu loads an example and Ctrl-Enter runs it;
//   - a refused program's diagnostic is underlined at varnel-explain's span,
//     and hovering a name where it is bound or used shows its type;
//   - a share link round-trips a program with non-ASCII text, without the
//     practice secret;
//   - an endless program shows the time-out report within 2 s, and the page
//     runs the next program; so does one that exhausts the heap, with the
//     out-of-memory line;
//   - practice reveal shows the value of `flag + 1` for a known secret;
//   - no request leaves the page's origin and the Content-Security-Policy
//     reports no violation.
// It prints the transfer size of a first visit (the sum of gzip -9 sizes of
// the site's files) and the time until Run is enabled, and fails if they
// pass 1.5 MB or 2 s. It writes OUT/screenshot.png (and FILE if given).
import { spawn, spawnSync, execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
for (const need of ["site", "varnel", "explain", "out"]) {
  if (!args[need]) {
    console.error("usage: browser_test.mjs --site DIR --varnel BIN --explain BIN --out DIR [--screenshot FILE]");
    process.exit(2);
  }
}
const chromium = args.chromium || "/usr/bin/chromium";
const MAX_TRANSFER = 1.5e6;
const MAX_INTERACTIVE_MS = 2000;

const failures = [];
let checks = 0;
function check(ok, what) {
  checks++;
  if (!ok) {
    failures.push(what);
    console.log("FAIL " + what);
  }
}

// ---- Native reference ----

function runNative(program, secret) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "varnel-pg-"));
  try {
    fs.writeFileSync(path.join(dir, "flag.txt"), secret);
    const p = spawnSync(path.resolve(args.varnel), [], { cwd: dir, input: program, timeout: 60000 });
    return { bytes: p.stdout, status: p.status };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function explainNative(program) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "varnel-pg-"));
  try {
    const file = path.join(dir, "p.vl");
    fs.writeFileSync(file, program);
    const p = spawnSync(path.resolve(args.explain), ["--json", file]);
    return JSON.parse(p.stdout.toString("utf8"));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The nearest flag.txt at or above the case's folder, as the golden runner
// finds it.
function flagFor(vl) {
  for (let d = path.dirname(vl); d.startsWith(root); d = path.dirname(d)) {
    const f = path.join(d, "flag.txt");
    if (fs.existsSync(f)) return fs.readFileSync(f);
  }
  return Buffer.alloc(0);
}

function cases() {
  const list = [];
  const examples = path.join(root, "examples");
  for (const n of fs.readdirSync(examples).filter((n) => n.endsWith(".vl")).sort()) {
    list.push({ name: "examples/" + n, file: path.join(examples, n), example: true });
  }
  const golden = path.join(root, "tests/golden");
  for (const area of fs.readdirSync(golden).sort()) {
    const dir = path.join(golden, area);
    // driver/ is about flag.txt itself (missing, a directory): no page has one.
    if (!fs.statSync(dir).isDirectory() || area === "driver") continue;
    for (const n of fs.readdirSync(dir).filter((n) => n.endsWith(".vl")).sort()) {
      list.push({ name: `golden/${area}/${n}`, file: path.join(dir, n), example: false });
    }
  }
  const usable = [];
  let skipped = 0;
  for (const c of list) {
    c.program = fs.readFileSync(c.file);
    const base = c.file.slice(0, -3);
    c.secret = fs.existsSync(base + ".flag") ? fs.readFileSync(base + ".flag") : flagFor(c.file);
    let text;
    try {
      text = new TextDecoder("utf-8", { fatal: true }).decode(c.program);
    } catch {
      text = null;
    }
    c.native = runNative(c.program, c.secret);
    const out = c.native.bytes.toString("latin1");
    // An editor holds text: a program that is not UTF-8, or holds a
    // carriage return (an editor keeps lines, not line ends), cannot be
    // typed into it; a practice secret that is not UTF-8 cannot either.
    const secretText = new TextDecoder("utf-8", { fatal: false }).decode(c.secret);
    const limit = out.startsWith("Timeout Error:") || out.startsWith("Out of memory");
    if (text === null || text.includes("\r") || Buffer.from(secretText).compare(c.secret) !== 0 || limit) {
      skipped++;
      continue;
    }
    c.text = text;
    c.secretText = secretText;
    usable.push(c);
  }
  return { usable, skipped };
}

// ---- The site ----

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function serve(site) {
  const port = await freePort();
  const server = spawn("python3", ["-m", "http.server", String(port), "--bind", "127.0.0.1", "--directory", site], {
    stdio: ["ignore", "ignore", "ignore"],
  });
  const url = `http://127.0.0.1:${port}/`;
  for (let i = 0; i < 100; i++) {
    try {
      if ((await fetch(url)).ok) return { server, url };
    } catch {}
    await new Promise((r) => setTimeout(r, 50));
  }
  server.kill();
  throw new Error("http.server did not start");
}

function transferSize(site) {
  let total = 0;
  const sizes = [];
  for (const f of fs.readdirSync(site).sort()) {
    const n = execFileSync("gzip", ["-9", "-c", path.join(site, f)]).length;
    sizes.push(`${f} ${n}`);
    total += n;
  }
  return { total, sizes };
}

// ---- Driving the page ----

const b64 = (bytes) => Buffer.from(bytes).toString("base64");

async function setSecret(page, text) {
  await page.$eval("#secret", (el, t) => { el.value = t; }, text);
}

// Loads a program the way a share link does: through the fragment.
async function setProgram(page, text) {
  const hash = "#code=" + Buffer.from(text, "utf8").toString("base64url");
  await page.evaluate((h) => new Promise((resolve) => {
    if (location.hash === h) return resolve();
    window.addEventListener("hashchange", () => resolve(), { once: true });
    location.hash = h;
  }), hash);
}

// The editor's lines (all of them are drawn for the short programs here).
async function editorText(page) {
  return page.evaluate(() => Array.from(document.querySelector("#editor").shadowRoot.querySelectorAll(".cm-content .cm-line"),
    (l) => l.textContent).join("\n"));
}

async function runAndWait(page, timeout = 10000) {
  await page.$eval("#output", (el) => { delete el.dataset.status; });
  await page.click("#run");
  await page.waitForFunction(() => document.querySelector("#output").dataset.status !== undefined, { timeout });
  return page.$eval("#output", (el) => ({ status: Number(el.dataset.status), bytes: el.dataset.bytes, text: el.textContent }));
}

async function main() {
  const started = Date.now();
  const { usable, skipped } = cases();
  const { server, url } = await serve(args.site);
  const browser = await puppeteer.launch({
    executablePath: chromium, headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-dev-shm-usage"],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1200, height: 760 });
    const foreign = [];
    const problems = [];
    page.on("request", (r) => { if (!r.url().startsWith(url) && !r.url().startsWith("data:")) foreign.push(r.url()); });
    page.on("pageerror", (e) => problems.push("page error: " + e.message));
    page.on("console", (m) => { if (m.type() === "error") problems.push("console: " + m.text()); });
    await page.evaluateOnNewDocument(() => {
      document.addEventListener("securitypolicyviolation", (e) => {
        console.error(`CSP violation: ${e.violatedDirective} ${e.blockedURI}`);
      });
    });

    // Time to interactive: from navigation until Run is enabled.
    await page.goto(url, { waitUntil: "domcontentloaded" });
    await page.waitForFunction(() => document.body.dataset.ready === "true" && !document.querySelector("#run").disabled,
      { polling: "raf", timeout: 10000 });
    const interactiveMs = await page.evaluate(() => performance.now());
    check(interactiveMs <= MAX_INTERACTIVE_MS, `interactive after ${Math.round(interactiveMs)} ms (limit 2000 ms)`);

    // Every example and golden case, byte for byte.
    let compared = 0;
    let examplesCompared = 0;
    for (const c of usable) {
      await setSecret(page, c.secretText);
      await setProgram(page, c.text);
      const got = await runAndWait(page);
      const same = got.bytes === b64(c.native.bytes) && got.status === c.native.status &&
        got.text === new TextDecoder().decode(c.native.bytes);
      check(same, `${c.name}: page ${JSON.stringify(Buffer.from(got.bytes, "base64").toString())} status ${got.status}, ` +
        `varnel ${JSON.stringify(c.native.bytes.toString())} status ${c.native.status}`);
      compared++;
      if (c.example) examplesCompared++;
    }
    const exampleCount = fs.readdirSync(path.join(root, "examples")).filter((n) => n.endsWith(".vl")).length;
    console.log(`outputs: ${compared} programs compared with varnel (${examplesCompared} of ${exampleCount} examples), ` +
      `${skipped} left out (time or heap limit natively, or not text)`);
    check(compared - examplesCompared >= 100, `at least 100 golden cases compared (${compared - examplesCompared})`);

    // The examples menu loads each example; Ctrl-Enter in the editor runs it.
    {
      const names = fs.readdirSync(path.join(root, "examples")).filter((n) => n.endsWith(".vl")).sort();
      const index = names.indexOf("calculator.vl");
      await page.select("#examples", String(index));
      const loaded = await editorText(page);
      const expected = fs.readFileSync(path.join(root, "examples/calculator.vl"), "utf8");
      // The editor draws lines: the final newline shows as an empty last line.
      check(loaded === expected, `the examples menu loads calculator.vl: ${JSON.stringify(loaded)}`);
      await page.$eval("#output", (el) => { delete el.dataset.status; });
      await page.evaluate(() => document.querySelector("#editor").shadowRoot.querySelector(".cm-content").focus());
      await page.keyboard.down("Control");
      await page.keyboard.press("Enter");
      await page.keyboard.up("Control");
      await page.waitForFunction(() => document.querySelector("#output").dataset.status !== undefined, { timeout: 5000 })
        .catch(() => {});
      const got = await page.$eval("#output", (el) => el.textContent);
      const native = runNative(Buffer.from(expected), "demo flag").bytes.toString();
      check(got === native && (await editorText(page)) === expected,
        `Ctrl-Enter runs the program without editing it: ${JSON.stringify(got)}, varnel ${JSON.stringify(native)}`);
    }

    // The diagnostic underline sits at the explainer's span.
    {
      const program = "let x = 1 in\nx + true";
      await setProgram(page, program);
      await runAndWait(page);
      const underlined = await page.evaluate(() => Array.from(
        document.querySelector("#editor").shadowRoot.querySelectorAll(".cm-varnel-error"), (e) => e.textContent).join(""));
      const span = explainNative(program).diagnostic.span;
      const expected = Buffer.from(program).subarray(span.start.offset, span.end.offset).toString();
      check(underlined === expected && expected !== "", `underline ${JSON.stringify(underlined)}, explainer's span ${JSON.stringify(expected)}`);
      const diag = await page.$eval("#diagnostic", (el) => el.textContent);
      check(diag.includes(explainNative(program).diagnostic.message), `diagnostic message shown: ${JSON.stringify(diag)}`);
    }

    // Hovering where a name is bound shows the explainer's facts for it.
    {
      const program = "let inc = fn (x : int) => x + 1 in\ninc 41";
      await setProgram(page, program);
      await runAndWait(page);
      const fact = explainNative(program).names.find((n) => n.name === "inc");
      // Where inc is bound, then where it is used.
      for (const cls of ["cm-varnel-name", "cm-varnel-use"]) {
        const box = await page.evaluate((c) => {
          const mark = Array.from(document.querySelector("#editor").shadowRoot.querySelectorAll("." + c))
            .find((e) => e.textContent === "inc");
          if (!mark) return null;
          const r = mark.getBoundingClientRect();
          return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
        }, cls);
        let card = "";
        if (box) {
          await page.mouse.move(box.x, box.y);
          card = await page.waitForFunction(() => {
            const el = document.querySelector("#editor").shadowRoot.querySelector(".varnel-hover");
            return el && el.textContent;
          }, { timeout: 5000 }).then((h) => h.jsonValue()).catch(() => "");
        }
        check(card.startsWith(`inc : ${fact.type}\n`) && card.includes("writes no public reference"),
          `hover card for inc (${cls}): ${JSON.stringify(card)} (explainer: ${fact.type})`);
        await page.mouse.move(0, 0);
        await page.waitForFunction(() => !document.querySelector("#editor").shadowRoot.querySelector(".varnel-hover"),
          { timeout: 5000 }).catch(() => {});
      }
    }

    // Share: a program with a λ round-trips; the practice secret stays out.
    {
      const program = "let xs = 1 in\nxs + 2 (λ)";
      const secret = "practice-secret-λ-42";
      await setSecret(page, secret);
      await setProgram(page, program);
      await page.click("#share");
      const link = await page.evaluate(() => location.href);
      check(!link.includes("practice") && !decodeURIComponent(link).includes(secret) &&
        !Buffer.from(link.split("#code=")[1] || "", "base64url").toString().includes("practice"),
        `share link holds nothing of the secret: ${link}`);
      const other = await browser.newPage();
      await other.goto(link, { waitUntil: "domcontentloaded" });
      await other.waitForFunction(() => document.querySelector("#editor").shadowRoot?.querySelector(".cm-content"));
      const restored = await editorText(other);
      const otherSecret = await other.$eval("#secret", (el) => el.value);
      check(restored === program, `share link restores ${JSON.stringify(restored)}`);
      check(otherSecret === "", "a share link brings no secret");
      await other.close();
    }

    // An endless program ends at the time limit, and the page goes on.
    {
      const endless = fs.readFileSync(path.join(root, "examples/timeout.vl"));
      const timeoutReport = runNative(endless, "demo flag").bytes.toString();
      await setProgram(page, endless.toString());
      const t0 = Date.now();
      const got = await runAndWait(page, 5000);
      const elapsed = Date.now() - t0;
      check(got.text === timeoutReport && timeoutReport.startsWith("Timeout Error:") && got.status === 1,
        `time-out report ${JSON.stringify(got.text)}, varnel ${JSON.stringify(timeoutReport)}`);
      check(elapsed <= 2000, `time-out shown after ${elapsed} ms (limit 2000 ms)`);
      await setProgram(page, "20 + 22");
      const next = await runAndWait(page);
      check(next.text === "42 : int\n", `after a time-out the page runs the next program: ${JSON.stringify(next.text)}`);
    }

    // The accounted heap: a program that exhausts it natively ends the
    // module with the same line (the browser's heap holds more, since
    // pointers are 4 bytes, but this one exhausts any bound).
    {
      const file = path.join(root, "tests/golden/assurance/heap_exhausted_by_recursion.vl");
      const native = runNative(fs.readFileSync(file), "A");
      await setProgram(page, fs.readFileSync(file, "utf8"));
      const got = await runAndWait(page);
      check(got.bytes === b64(native.bytes) && got.status === native.status && native.bytes.toString().startsWith("Out of memory"),
        `out of memory: page ${JSON.stringify(got.text)}, varnel ${JSON.stringify(native.bytes.toString())}`);
      await setProgram(page, "1 + 2");
      const next = await runAndWait(page);
      check(next.text === "3 : int\n", `after running out of memory the page runs the next program: ${JSON.stringify(next.text)}`);
    }

    // Practice reveal of flag + 1 with the secret "A" (65).
    {
      await setSecret(page, "A");
      await setProgram(page, "flag + 1");
      const refused = await runAndWait(page);
      check(refused.text === runNative("flag + 1", "A").bytes.toString(), `flag + 1 is refused: ${JSON.stringify(refused.text)}`);
      await page.waitForFunction(() => !document.querySelector("#reveal-box").hidden, { timeout: 5000 }).catch(() => {});
      await page.click("#reveal");
      await page.waitForFunction(() => /practice only/.test(document.querySelector("#revealed").textContent), { timeout: 5000 })
        .catch(() => {});
      const revealed = await page.$eval("#revealed", (el) => el.textContent);
      check(revealed === "practice only: 66 : private int\n", `practice reveal shows ${JSON.stringify(revealed)}`);
      // A reveal runs under the same evaluation limit as a run.
      const endless = fs.readFileSync(path.join(root, "examples/timeout.vl"), "utf8").trimEnd() + " + flag";
      await setProgram(page, endless);
      const refusedEndless = await runAndWait(page);
      check(refusedEndless.text === runNative(endless, "A").bytes.toString() && refusedEndless.text.startsWith("Type Error:"),
        `an endless private program is refused: ${JSON.stringify(refusedEndless.text)}`);
      await page.waitForFunction(() => !document.querySelector("#reveal-box").hidden, { timeout: 5000 }).catch(() => {});
      const t0 = Date.now();
      await page.click("#reveal");
      await page.waitForFunction(() => /Timeout/.test(document.querySelector("#revealed").textContent), { timeout: 5000 })
        .catch(() => {});
      const elapsed = Date.now() - t0;
      const stopped = await page.$eval("#revealed", (el) => el.textContent);
      const timeoutReport = runNative(fs.readFileSync(path.join(root, "examples/timeout.vl")), "A").bytes.toString();
      check(stopped === timeoutReport && elapsed <= 2000,
        `an endless reveal stops at the limit after ${elapsed} ms: ${JSON.stringify(stopped)}`);

      // Not offered for a program refused for another reason.
      await setProgram(page, "1 + true");
      await runAndWait(page);
      const hidden = await page.$eval("#reveal-box", (el) => el.hidden);
      check(hidden, "practice reveal is not offered for a type error");
    }

    // The screenshot for the README: a refused program with its diagnostic.
    {
      await setSecret(page, "demo flag");
      await setProgram(page, fs.readFileSync(path.join(root, "examples/implicit_leak.vl"), "utf8"));
      await runAndWait(page);
      await page.mouse.move(0, 0);
      fs.mkdirSync(args.out, { recursive: true });
      const shot = path.join(args.out, "screenshot.png");
      await page.screenshot({ path: shot });
      if (args.screenshot) fs.copyFileSync(shot, args.screenshot);
    }

    check(foreign.length === 0, `requests to other origins: ${foreign.join(", ")}`);
    check(problems.length === 0, `errors in the page: ${problems.join("; ")}`);

    const { total, sizes } = transferSize(args.site);
    console.log(`transfer: ${total} bytes gzip -9 (${sizes.join(", ")}); limit 1500000`);
    check(total <= MAX_TRANSFER, `transfer ${total} bytes`);
    console.log(`interactive: ${Math.round(interactiveMs)} ms after navigation; limit 2000 ms`);
  } finally {
    await browser.close();
    server.kill();
  }
  console.log(`browser test: ${checks - failures.length} of ${checks} checks passed in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  process.exit(failures.length ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
