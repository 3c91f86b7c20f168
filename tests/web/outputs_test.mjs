// The WebAssembly module gives the native executable's results: for every drawing file and DXF
// file of the repository's fixtures and the shared corpus, in every direction and flavour, the
// output bytes (a drawing file's clock masked), the exit status and the console transcript (its
// memory figures masked) are the same.
//
//   node --no-experimental-fetch outputs_test.mjs PAGE_DIR DUXO_BINARY REPOSITORY [CORPUS_DIR]
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";

const [pageDir, duxo, repository, corpusDir] = process.argv.slice(2).map((name) => name && path.resolve(name));
if (!repository) {
  console.error("usage: outputs_test.mjs PAGE_DIR DUXO_BINARY REPOSITORY [CORPUS_DIR]");
  process.exit(2);
}
const createDuxo = createRequire(import.meta.url)(path.resolve(pageDir, "duxo.js"));
const M = await createDuxo();
const work = fs.mkdtempSync(path.join(os.tmpdir(), "duxo-wasm-"));

function wasm(bytes, direction, { dxfVersion = 2.1, report = false, extended = false, dark = false } = {}) {
  const pointer = M._malloc(Math.max(bytes.length, 1));
  M.HEAPU8.set(bytes, pointer);
  const result = M._duxo_web_convert(direction.charCodeAt(0), pointer, bytes.length, dxfVersion, report ? 1 : 0,
    extended ? 1 : 0, dark ? 1 : 0);
  M._free(pointer);
  if (result === 0) throw new Error("no result");
  const slice = (at, size) => Buffer.from(M.HEAPU8.slice(at, at + size));
  const answer = {
    status: M._duxo_web_status(result),
    transcript: slice(M._duxo_web_transcript(result), M._duxo_web_transcript_size(result)),
    output: slice(M._duxo_web_output(result), M._duxo_web_output_size(result)),
  };
  M._duxo_web_release(result);
  return answer;
}

function native(file, direction, { dxfVersion = 2.1, report = false, extended = false, dark = false } = {}) {
  const output = path.join(work, `out.${{ A: "dxf", D: "dwg", S: "svg" }[direction]}`);
  fs.rmSync(output, { force: true });
  const args = [file, `-c${direction}`, `-o${output}`];
  if (dxfVersion !== 2.1) args.push(`-v${dxfVersion}`);
  if (report) args.push("-d");
  if (extended) args.push("-x");
  if (dark) args.push("-b");
  const run = spawnSync(duxo, args, { cwd: work });
  return { status: run.status, transcript: run.stdout, output: fs.existsSync(output) ? fs.readFileSync(output) : Buffer.alloc(0) };
}

// The memory figures of the transcript differ between a 64-bit process and a 32-bit module.
function maskTranscript(bytes) {
  return bytes.toString("latin1")
    .replace(/>>>> Available memory is -?\d+K bytes\./g, ">>>> Available memory is #K bytes.")
    .replace(/>>>> Drawing file uses about -?\d+K of memory\./g, ">>>> Drawing file uses about #K of memory.");
}

// A drawing file's created and modified dates: the clock of the conversion.
const DRAWING_CLOCK = [42 + 52 + 192, 42 + 52 + 216];
function maskOutput(direction, bytes) {
  if (direction !== "D" || bytes.length < DRAWING_CLOCK[1]) return bytes;
  const copy = Buffer.from(bytes);
  copy.fill(0, DRAWING_CLOCK[0], DRAWING_CLOCK[1]);
  return copy;
}

function filesUnder(folder, pattern) {
  if (!folder || !fs.existsSync(folder)) return [];
  return fs.readdirSync(folder, { recursive: true }).map((name) => path.join(folder, name))
    .filter((name) => pattern.test(name) && fs.statSync(name).isFile()).sort();
}

const dxfFiles = [
  ...filesUnder(path.join(repository, "tests", "e2e"), /[/\\]input[/\\].*\.dxf$/i),
  ...filesUnder(path.join(repository, "tests", "data"), /\.dxf$/i),
  ...filesUnder(corpusDir, /\.dxf$/i),
];
// Drawing files: the fixtures, and the executable's conversion of every DXF file it reads.
const drawingFiles = [path.join(repository, "examples", "plan.dwg"),
  ...filesUnder(path.join(repository, "tests", "e2e"), /[/\\]input[/\\].*\.dwg$/i)];
for (const [index, file] of dxfFiles.entries()) {
  const made = path.join(work, `made-${index}.dwg`);
  if (spawnSync(duxo, [file, "-cD", `-o${made}`], { cwd: work }).status === 0) drawingFiles.push(made);
}
// -x where the executable has it.
const extendedReading = native(dxfFiles[0], "D", { extended: true }).status === 0;

const cases = [];
for (const file of drawingFiles) {
  cases.push([file, "A", {}], [file, "A", { dxfVersion: 2.5 }], [file, "S", {}], [file, "S", { dark: true }]);
}
for (const file of dxfFiles) {
  cases.push([file, "D", {}], [file, "D", { report: true }], [file, "S", {}]);
  if (extendedReading) cases.push([file, "D", { extended: true, report: true }], [file, "S", { extended: true }]);
}

let failures = 0;
const converted = { A: 0, D: 0, S: 0 };
for (const [file, direction, options] of cases) {
  const expected = native(file, direction, options);
  const actual = wasm(fs.readFileSync(file), direction, options);
  if (actual.status === 0 && actual.output.length > 0) converted[direction]++;
  const problems = [];
  if (actual.status !== expected.status) problems.push(`status ${actual.status}, expected ${expected.status}`);
  if (maskTranscript(actual.transcript) !== maskTranscript(expected.transcript)) {
    problems.push(`transcript:\n${maskTranscript(actual.transcript)}\nexpected:\n${maskTranscript(expected.transcript)}`);
  }
  if (!maskOutput(direction, actual.output).equals(maskOutput(direction, expected.output))) {
    problems.push(`output of ${actual.output.length} bytes differs from the executable's ${expected.output.length}`);
  }
  if (problems.length) {
    failures++;
    console.log(`FAILED: ${path.relative(repository, file)} -c${direction} ${JSON.stringify(options)}: ${problems.join("; ")}`);
  }
}
// Two runs that fail alike agree too: each direction must also have converted files.
for (const [direction, count] of Object.entries(converted)) {
  if (count === 0) {
    failures++;
    console.log(`FAILED: no file converted with -c${direction}`);
  }
}
fs.rmSync(work, { recursive: true, force: true });
console.log(`${cases.length - failures} of ${cases.length} conversions give the executable's results` +
  ` (${drawingFiles.length} drawing files, ${dxfFiles.length} DXF files${extendedReading ? ", with -x" : ""};` +
  ` converted: ${JSON.stringify(converted)})`);
process.exit(failures === 0 ? 0 : 1);
