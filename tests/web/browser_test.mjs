// The web page in a real browser: the system chromium, headless, driven through the DevTools
// protocol against the staged page served on 127.0.0.1. Every result the page offers for download
// is compared byte for byte with what the native executable writes for the same file and options.
//
//   node browser_test.mjs PAGE_DIR DUXO_BINARY REPOSITORY OUTPUT_DIR [CORPUS_DIR]
//
// Screenshots are left in OUTPUT_DIR. Under CI=true a missing browser or corpus fails the test.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

const [pageDir, duxo, repository, outputDir, corpusArgument] = process.argv.slice(2);
if (!outputDir) {
  console.error("usage: browser_test.mjs PAGE_DIR DUXO_BINARY REPOSITORY OUTPUT_DIR [CORPUS_DIR]");
  process.exit(2);
}
const CI = process.env.CI === "true";
const CHROMIUM = "/usr/bin/chromium";
const SKIP = 77;  // CTest's SKIP_RETURN_CODE

function skipOrFail(reason) {
  console.log(`${CI ? "FAIL" : "SKIP"}: ${reason}`);
  process.exit(CI ? 1 : SKIP);
}

if (!fs.existsSync(CHROMIUM)) skipOrFail(`${CHROMIUM} is not installed`);
if (!fs.existsSync(path.join(pageDir, "index.html"))) {
  console.log(`FAIL: no page in ${pageDir} (scripts/build-web.sh builds it)`);
  process.exit(1);
}
// Real DXF files of other programs kept beside the repository; a clone without them takes the
// repository's own DXF files of later releases (the corpus is data, not a peer program).
const dxfFilesIn = (dir) => dir && fs.existsSync(dir)
  ? fs.readdirSync(dir).filter((name) => /\.dxf$/i.test(name)).sort() : [];
let corpusDir = corpusArgument;
let corpusFiles = dxfFilesIn(corpusDir);
if (corpusFiles.length === 0) {
  corpusDir = path.join(repository, "tests", "e2e", "later", "mtext", "input");
  corpusFiles = dxfFilesIn(corpusDir);
  console.log(`no DXF files in the corpus ${corpusArgument}: using ${corpusDir}`);
}
if (corpusFiles.length === 0) skipOrFail(`no DXF files in ${corpusDir}`);

fs.mkdirSync(outputDir, { recursive: true });
const work = fs.mkdtempSync(path.join(os.tmpdir(), "duxo-web-"));
const downloads = path.join(work, "downloads");
fs.mkdirSync(downloads);

let failures = 0;
function check(condition, what) {
  console.log(`${condition ? "ok" : "FAILED"}: ${what}`);
  if (!condition) failures++;
  return condition;
}

// ---- the native executable, for the expected bytes ----

// Drawing file: the created and modified dates of its header (the clock of the conversion).
const DRAWING_CLOCK = [42 + 52 + 192, 42 + 52 + 216];
function maskClock(name, bytes) {
  if (!name.toLowerCase().endsWith(".dwg") || bytes.length < DRAWING_CLOCK[1]) return bytes;
  const copy = Buffer.from(bytes);
  copy.fill(0, DRAWING_CLOCK[0], DRAWING_CLOCK[1]);
  return copy;
}

function native(input, direction, extension, options = []) {
  const output = path.join(work, `native-${path.basename(input)}-${direction}${options.join("")}.${extension}`);
  const run = spawnSync(duxo, [input, `-c${direction}`, `-o${output}`, ...options], { encoding: "latin1" });
  return { status: run.status, stdout: run.stdout, bytes: fs.existsSync(output) ? fs.readFileSync(output) : null };
}

// ---- a static server of the page's folder ----

const TYPES = { ".html": "text/html", ".css": "text/css", ".js": "text/javascript", ".wasm": "application/wasm",
  ".svg": "image/svg+xml" };
const server = http.createServer((request, response) => {
  const url = new URL(request.url, "http://127.0.0.1");
  const name = path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, "");
  let file = path.join(pageDir, name);
  if (file.endsWith(path.sep)) file = path.join(file, "index.html");
  fs.readFile(file, (error, data) => {
    if (error) {
      response.writeHead(404);
      response.end("not found");
      return;
    }
    response.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream" });
    response.end(data);
  });
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// ---- the browser ----

const flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", `--user-data-dir=${path.join(work, "profile")}`];
if (process.getuid?.() === 0) flags.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, args: flags,
  ignoreDefaultArgs: ["--enable-automation"], defaultViewport: { width: 1280, height: 800 } });
const page = await browser.newPage();
const pageErrors = [];
page.on("pageerror", (error) => pageErrors.push(String(error)));
const session = await browser.target().createCDPSession();
await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, eventsEnabled: true });

// Clicks a download button and returns the bytes of the file it saves.
async function download(button, name) {
  const target = path.join(downloads, name);
  fs.rmSync(target, { force: true });
  await page.click(button);
  for (let waited = 0; waited < 10000; waited += 50) {
    if (fs.existsSync(target) && !fs.existsSync(`${target}.crdownload`)) {
      const bytes = fs.readFileSync(target);
      if (bytes.length > 0) return bytes;
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`no download ${name} after clicking ${button}`);
}

// Opens files through the file chooser and waits until the page has converted all of them.
async function choose(...files) {
  const before = await page.$$eval("#files li:not(.hint)", (items) => items.length);
  const chooser = await page.$("#chooser");
  await chooser.uploadFile(...files);
  await page.waitForFunction((count) => {
    const items = document.querySelectorAll("#files li:not(.hint)");
    return items.length === count && ![...items].some((item) => item.classList.contains("busy"));
  }, { timeout: 30000 }, before + files.length);
}

async function select(name) {
  await page.evaluate((wanted) => {
    [...document.querySelectorAll("#files li")].find((item) => item.textContent === wanted).click();
  }, name);
}

// Share of the view's pixels that are not the background, measured on a screenshot that the
// browser itself decodes.
async function ink(shot) {
  // Two frames: the picture just put into the document is painted by then.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const view = await page.$("#view");
  const png = await view.screenshot({ encoding: "base64" });
  fs.writeFileSync(path.join(outputDir, shot), Buffer.from(png, "base64"));
  return page.evaluate(async (data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    let inked = 0;
    for (let i = 0; i < pixels.length; i += 4) {
      if (pixels[i] < 200 || pixels[i + 1] < 200 || pixels[i + 2] < 200) inked++;
    }
    return inked / (pixels.length / 4);
  }, png);
}

const same = (a, b) => Buffer.isBuffer(a) && Buffer.isBuffer(b) && a.equals(b);
const viewBox = () => page.$eval("#view svg", (svg) => svg.getAttribute("viewBox"));

try {
  const plan = path.join(repository, "examples", "plan.dwg");

  // ?file= with the default settings: the picture arrives without any click.
  await page.goto(`${origin}/index.html?file=plan.dwg`);
  await page.waitForSelector("#view svg", { timeout: 30000 });
  check(true, "index.html?file=plan.dwg shows the drawing without a click");
  const planInk = await ink("plan.png");
  check(planInk > 0.002, `the picture of plan.dwg is not blank (${(planInk * 100).toFixed(2)} % inked)`);
  await page.screenshot({ path: path.join(outputDir, "page.png") });
  check(await page.$eval("#message", (box) => box.hidden), "no error message for plan.dwg");

  const expectedSvg = native(plan, "S", "svg");
  check(expectedSvg.status === 0, "the executable draws plan.dwg as SVG");
  const svg = await download("#download-svg", "plan.svg");
  check(same(svg, expectedSvg.bytes), "the page's SVG of plan.dwg is the executable's, byte for byte");
  check(await page.$eval("#view svg", (element) => element.querySelectorAll("*").length) > 1,
    "the SVG is in the document");
  const dxf = await download("#download-output", "plan.dxf");
  check(same(dxf, native(plan, "A", "dxf").bytes), "the page's DXF (2.1) of plan.dwg is the executable's, byte for byte");
  const transcript = await page.$eval("#console", (panel) => panel.textContent);
  check(transcript.includes(">>>> Writing DXF file"), "the console panel shows the transcript");

  // Layers: a switch hides its layer's elements; the picture keeps the rest.
  const layers = await page.$$("#layers input");
  if (check(layers.length > 0, `the layer list has switches (${layers.length})`)) {
    const name = await layers[0].evaluate((box) => box.dataset.layer);
    await layers[0].click();
    check(await page.$eval("#view svg", (element, layer) => [...element.getElementsByClassName(layer)]
      .every((node) => getComputedStyle(node).display === "none"), name), `switching off ${name} hides it`);
    await layers[0].click();
  }

  // Pan and zoom by wheel and mouse; "fit to window" brings back the whole drawing.
  const home = await viewBox();
  const box = await (await page.$("#view")).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel({ deltaY: -400 });
  const zoomed = await viewBox();
  check(Number(zoomed.split(" ")[2]) < Number(home.split(" ")[2]), "the wheel zooms in");
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 80, box.y + box.height / 2 + 40, { steps: 4 });
  await page.mouse.up();
  const panned = await viewBox();
  check(panned.split(" ")[0] !== zoomed.split(" ")[0] && panned.split(" ")[2] === zoomed.split(" ")[2],
    "dragging pans");
  await page.click("#fit");
  check(await viewBox() === home, "fit to window shows the whole drawing again");
  // Two fingers moving apart zoom in.
  const touch = await page.createCDPSession();
  await touch.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 2 });
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  const fingers = (spread) => [{ x: cx - spread, y: cy, id: 1 }, { x: cx + spread, y: cy, id: 2 }];
  await touch.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: fingers(40) });
  for (const spread of [60, 80, 100, 120]) {
    await touch.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: fingers(spread) });
  }
  await touch.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  // Fingers spread evenly about the middle of the view: that point of the drawing stays there.
  const [hx, hy, hw, hh] = home.split(" ").map(Number);
  const [px, py, pw, ph] = (await viewBox()).split(" ").map(Number);
  check(pw < hw * 0.6 && Math.abs(px + pw / 2 - (hx + hw / 2)) < hw * 0.01 &&
    Math.abs(py + ph / 2 - (hy + hh / 2)) < hh * 0.01, `spreading two fingers zooms in about them (${home} to ${px} ${py} ${pw} ${ph})`);
  await touch.send("Emulation.setTouchEmulationEnabled", { enabled: false });
  await page.click("#fit");

  // The other flavour: the page converts again and gives the executable's 2.5 bytes.
  await page.select("#flavour", "2.5");
  await page.waitForFunction(() => !document.querySelector("#files li.busy"));
  const dxf25 = await download("#download-output", "plan.dxf");
  check(same(dxf25, native(plan, "A", "dxf", ["-v2.5"]).bytes), "the page's DXF 2.5 of plan.dwg is the executable's");
  await page.select("#flavour", "2.1");
  await page.waitForFunction(() => !document.querySelector("#files li.busy"));
  await page.click("#dark");
  await page.waitForFunction(() => !document.querySelector("#files li.busy"));
  check(same(await download("#download-svg", "plan.svg"), native(plan, "S", "svg", ["-b"]).bytes),
    "the page's SVG of plan.dwg on black is the executable's -b");
  await page.click("#dark");
  await page.waitForFunction(() => !document.querySelector("#files li.busy"));

  // A DXF file of another program, read as later releases write it (-x): its drawing file and its
  // SVG, as the executable writes them. The first of the corpus that the executable draws.
  const drawn = (name) => {
    const picture = native(path.join(corpusDir, name), "S", "svg", ["-x"]);
    return picture.status === 0 && /<(path|use|circle|text)\b/.test(picture.bytes.toString("latin1"));
  };
  const corpusName = corpusFiles.find(drawn);
  if (corpusName) {
    const corpusFile = path.join(corpusDir, corpusName);
    await page.click("#extended");
    await page.waitForFunction(() => !document.querySelector("#files li.busy"));
    await choose(corpusFile);
    await select(corpusName);
    await page.waitForSelector("#view svg");
    const corpusInk = await ink("corpus.png");
    check(corpusInk > 0.0005, `the picture of ${corpusName} is not blank (${(corpusInk * 100).toFixed(2)} % inked)`);
    const base = corpusName.replace(/\.[^.]*$/, "");
    const drawing = await download("#download-output", `${base}.dwg`);
    const expected = native(corpusFile, "D", "dwg", ["-x", "-d"]);
    check(expected.bytes && same(maskClock(".dwg", drawing), maskClock(".dwg", expected.bytes)),
      `the page's drawing file of ${corpusName} (-x) is the executable's (clock masked)`);
    const corpusSvg = await download("#download-svg", `${base}.svg`);
    check(same(corpusSvg, native(corpusFile, "S", "svg", ["-x"]).bytes), `the page's SVG of ${corpusName} (-x) is the executable's`);
    await page.click("#extended");
    await page.waitForFunction(() => !document.querySelector("#files li.busy"));
  } else {
    check(!CI, "a corpus DXF file that the executable draws");
  }

  // A large file: converted off the page's thread (its timers keep running while it converts),
  // with a progress bar. Putting its picture of 200,000 paths into the page comes after.
  const large = path.join(work, "large.dxf");
  const lines = ["  0\nSECTION\n  2\nENTITIES\n"];
  for (let i = 0; i < 200000; i++) {
    lines.push(`  0\nLINE\n  8\nL${i % 7}\n 10\n${i % 1000}.5\n 20\n${Math.floor(i / 1000)}.25\n 11\n${i % 1000 + 3}\n 21\n${Math.floor(i / 1000) + 2}\n`);
  }
  lines.push("  0\nENDSEC\n  0\nEOF\n");
  fs.writeFileSync(large, lines.join(""));
  await page.evaluate(() => {
    const watch = { ticks: 0, progressShown: false, converting: 0, convertingTicks: 0 };
    window.watch = watch;
    watch.timer = setInterval(() => { watch.ticks++; }, 20);
    const bar = document.getElementById("progress");
    new MutationObserver(() => {
      if (!bar.hidden && bar.value > 0 && bar.value < 1) watch.progressShown = true;
    }).observe(bar, { attributes: true });
    const status = document.getElementById("status");
    new MutationObserver(() => {
      if (status.textContent.startsWith("Converting")) {
        watch.converting = performance.now();
        watch.ticks = 0;
      } else if (watch.converting && !watch.convertingSeconds) {
        watch.convertingSeconds = (performance.now() - watch.converting) / 1000;
        watch.convertingTicks = watch.ticks;
      }
    }).observe(status, { childList: true, characterData: true, subtree: true });
  });
  const started = Date.now();
  await choose(large);
  const took = (Date.now() - started) / 1000;
  const watch = await page.evaluate(() => {
    clearInterval(window.watch.timer);
    return window.watch;
  });
  check(watch.progressShown, `a progress bar shows while large.dxf converts (${took.toFixed(1)} s)`);
  check(watch.convertingSeconds > 0 && watch.convertingTicks > watch.convertingSeconds * 1000 / 20 / 4,
    `the page kept running while it converted (${watch.convertingTicks} timer ticks of 20 ms in ` +
    `${watch.convertingSeconds && watch.convertingSeconds.toFixed(1)} s)`);

  // A hostile file: the command line's line-numbered message, and the page goes on working.
  const hostile = path.join(work, "broken.dxf");
  fs.writeFileSync(hostile, "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 10\nabc\n");
  const refused = native(hostile, "D", "dwg");
  const expectedError = refused.stdout.split("\n").filter((line) => /^\d+: |^!!!!/.test(line));
  check(refused.status === 1 && expectedError.length > 0, `the executable refuses broken.dxf (${expectedError})`);
  await choose(hostile);
  await select("broken.dxf");
  const shown = await page.$eval("#message", (box) => (box.hidden ? "" : box.textContent));
  check(expectedError.length > 0 && expectedError.every((line) => shown.includes(line)),
    `the page shows the same message: ${JSON.stringify(shown)}`);
  check(await page.$("#view svg") === null, "no picture for broken.dxf");
  await page.screenshot({ path: path.join(outputDir, "hostile.png") });

  await choose(plan);
  await page.waitForSelector("#view svg");
  check(await page.$eval("#message", (box) => box.hidden), "a good file opens after the broken one");

  // Every result in one archive: a valid ZIP (CRCs checked by Python's zipfile) holding the same bytes.
  const archive = await download("#download-all", "duxo-results.zip");
  const archivePath = path.join(work, "all.zip");
  fs.writeFileSync(archivePath, archive);
  const listing = execFileSync("python3", ["-c", `
import sys, zipfile, hashlib
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for info in z.infolist():
        print(info.filename, hashlib.sha256(z.read(info)).hexdigest())`, archivePath], { encoding: "utf8" });
  const hash = (bytes) => execFileSync("sha256sum", { input: bytes, encoding: "utf8" }).split(" ")[0];
  check(listing.includes(`plan.dxf ${hash(dxf)}`) && listing.includes(`plan.svg ${hash(svg)}`),
    `the archive holds the results:\n${listing.trim()}`);

  // Dropping a file on the page opens it like the chooser.
  const countBefore = await page.$$eval("#files li:not(.hint)", (items) => items.length);
  await page.evaluate(async () => {
    const bytes = await (await fetch("plan.dwg")).arrayBuffer();
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], "dropped.dwg"));
    document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction((count) => document.querySelectorAll("#files li:not(.hint)").length === count &&
    !document.querySelector("#files li.busy"), {}, countBefore + 1);
  await select("dropped.dwg");
  check(same(await download("#download-output", "dropped.dxf"), dxf), "a dropped drawing file converts like the chosen one");

  // ?file= names only drawings of this site: a missing one and one elsewhere give a message.
  await page.goto(`${origin}/index.html?file=missing.dwg`);
  await page.waitForSelector("#message:not([hidden])");
  check((await page.$eval("#message", (box) => box.textContent)).includes("404"), "?file= of a missing drawing says 404");
  await page.goto(`${origin}/index.html?file=${encodeURIComponent("http://example.invalid/plan.dwg")}`);
  await page.waitForSelector("#message:not([hidden])");
  check((await page.$eval("#message", (box) => box.textContent)).includes("not on this site"),
    "?file= of another site is refused");

  // Offline: the service worker serves the page and the converter once they were loaded.
  check(await page.evaluate(() => Promise.race([navigator.serviceWorker.ready.then(() => true),
    new Promise((resolve) => setTimeout(() => resolve(false), 5000))])), "a service worker keeps the page");
  await page.setOfflineMode(true);
  await page.goto(`${origin}/index.html`);
  await choose(plan);
  await page.waitForSelector("#view svg", { timeout: 30000 });
  check(true, "offline, the reloaded page opens and converts plan.dwg");
  await page.screenshot({ path: path.join(outputDir, "offline.png") });
  await page.setOfflineMode(false);

  const text = await page.evaluate(() => document.body.innerText.toLowerCase());
  check(!/upload/.test(text), "the page says nothing about uploading");
  check(pageErrors.length === 0, `no script errors in the page ${pageErrors.join("; ")}`);
} catch (error) {
  console.log(`FAILED: ${error.stack || error}`);
  failures++;
  await page.screenshot({ path: path.join(outputDir, "failure.png") }).catch(() => {});
} finally {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(failures === 0 ? "all checks passed" : `${failures} checks failed`);
process.exit(failures === 0 ? 0 : 1);
