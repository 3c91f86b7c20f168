// Benchmark: the web page's WebAssembly module (run under node, the same duxo.js and duxo.wasm the
// page loads) against the native executable on the same files: a generated DXF file of COUNT
// entities of a plan-like mix, and the drawing file the executable makes of it. Each figure is the
// best of RUNS; the module's time is the conversion call alone (its input already in memory), the
// executable's the whole process.
//
//   node --no-experimental-fetch bench/web_convert.mjs PAGE_DIR DUXO_BINARY [COUNT ...]
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";

const [pageDir, duxoArgument, ...countArguments] = process.argv.slice(2);
if (!duxoArgument) {
  console.error("usage: web_convert.mjs PAGE_DIR DUXO_BINARY [COUNT ...]");
  process.exit(2);
}
const duxo = path.resolve(duxoArgument);
const counts = countArguments.length ? countArguments.map(Number) : [100000];
const RUNS = 3;
const work = fs.mkdtempSync(path.join(os.tmpdir(), "duxo-web-bench-"));
const M = await createRequire(import.meta.url)(path.resolve(pageDir, "duxo.js"))();

// Lines, arcs, circles, texts, closed polylines and block insertions on one layer in ten.
function generateDxf(count) {
  const out = ["  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  8\n0\n  2\nDOOR\n 70\n0\n 10\n0\n 20\n0\n",
    "  0\nLINE\n  8\n0\n 10\n0\n 20\n0\n 11\n0.9\n 21\n0\n  0\nARC\n  8\n0\n 10\n0\n 20\n0\n 40\n0.9\n 50\n0\n 51\n90\n",
    "  0\nENDBLK\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n"];
  for (let i = 0; i < count; i++) {
    const x = ((i % 1000) * 0.37).toFixed(3);
    const y = (Math.floor(i / 1000) * 0.53).toFixed(3);
    const layer = `L${i % 10}`;
    switch (i % 8) {
      case 0: case 1: case 2:
        out.push(`  0\nLINE\n  8\n${layer}\n 62\n${1 + (i % 7)}\n 10\n${x}\n 20\n${y}\n 11\n${(Number(x) + 1.25).toFixed(3)}\n 21\n${(Number(y) + 0.75).toFixed(3)}\n`);
        break;
      case 3:
        out.push(`  0\nARC\n  8\n${layer}\n 10\n${x}\n 20\n${y}\n 40\n0.5\n 50\n${i % 360}\n 51\n${(i * 7) % 360}\n`);
        break;
      case 4:
        out.push(`  0\nCIRCLE\n  8\n${layer}\n 10\n${x}\n 20\n${y}\n 40\n0.25\n`);
        break;
      case 5:
        out.push(`  0\nTEXT\n  8\n${layer}\n 10\n${x}\n 20\n${y}\n 40\n0.2\n  1\nRoom ${i}\n 50\n${i % 90}\n`);
        break;
      case 6:
        out.push(`  0\nPOLYLINE\n  8\n${layer}\n 66\n1\n 70\n1\n`);
        for (const [dx, dy] of [[0, 0], [1, 0], [1, 0.8], [0.5, 1.1], [0, 0.8]]) {
          out.push(`  0\nVERTEX\n  8\n${layer}\n 10\n${(Number(x) + dx).toFixed(3)}\n 20\n${(Number(y) + dy).toFixed(3)}\n`);
        }
        out.push("  0\nSEQEND\n");
        break;
      default:
        out.push(`  0\nINSERT\n  8\n${layer}\n  2\nDOOR\n 10\n${x}\n 20\n${y}\n 50\n${(i * 13) % 360}\n`);
    }
  }
  out.push("  0\nENDSEC\n  0\nEOF\n");
  return out.join("");
}

function wasmSeconds(bytes, direction) {
  let best = Infinity;
  for (let run = 0; run < RUNS; run++) {
    const pointer = M._malloc(bytes.length);
    M.HEAPU8.set(bytes, pointer);
    const start = process.hrtime.bigint();
    const result = M._duxo_web_convert(direction.charCodeAt(0), pointer, bytes.length, 2.1, 0, 0, 0);
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    M._free(pointer);
    if (result === 0 || M._duxo_web_status(result) !== 0) throw new Error(`the module failed on -c${direction}`);
    M._duxo_web_release(result);
    best = Math.min(best, seconds);
  }
  return best;
}

function nativeSeconds(file, direction) {
  let best = Infinity;
  for (let run = 0; run < RUNS; run++) {
    const start = process.hrtime.bigint();
    const done = spawnSync(duxo, [file, `-c${direction}`, `-o${path.join(work, "native.out")}`], { stdio: "ignore" });
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    if (done.status !== 0) throw new Error(`the executable failed on -c${direction}`);
    best = Math.min(best, seconds);
  }
  return best;
}

function main() {
  console.log(`best of ${RUNS}; module: duxo.wasm under node ${process.version}; native: ${duxo}`);
  console.log("items      conversion          input MB   native s   module s   module/native");
  for (const count of counts) {
    const dxf = path.join(work, `plan-${count}.dxf`);
    fs.writeFileSync(dxf, generateDxf(count));
    const drawing = path.join(work, `plan-${count}.dwg`);
    if (spawnSync(duxo, [dxf, "-cD", `-o${drawing}`], { stdio: "ignore" }).status !== 0) {
      throw new Error("the executable cannot convert the generated DXF file");
    }
    for (const [label, file, direction] of [["drawing -> DXF", drawing, "A"], ["drawing -> SVG", drawing, "S"],
      ["DXF -> drawing", dxf, "D"]]) {
      const bytes = fs.readFileSync(file);
      const nativeTime = nativeSeconds(file, direction);
      const moduleTime = wasmSeconds(bytes, direction);
      console.log(`${String(count).padEnd(10)} ${label.padEnd(19)} ${(bytes.length / 1e6).toFixed(1).padStart(8)}` +
        `   ${nativeTime.toFixed(3).padStart(8)}   ${moduleTime.toFixed(3).padStart(8)}   ${(moduleTime / nativeTime).toFixed(2).padStart(8)}x`);
    }
  }
}

// Errors are reported here: the module's own handler would print its whole source line.
try {
  main();
} catch (error) {
  console.error(`web_convert: ${error.message}`);
  process.exitCode = 1;
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
