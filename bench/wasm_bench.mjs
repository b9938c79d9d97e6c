// wasm_bench.mjs - the WebAssembly modules in Node against the native
// libraries: a column of 1,000,000 Monate calls through the JavaScript
// package against bench/monate_loop's plain C++ loop, a single call each,
// and Rot13 (SIMD128) at 255 B and 1 MiB against native Rot13
// (addins_bench's rot13/ours, and its 16-byte SSE2 kernel). A benchmark, not
// a test: it prints the figures and asserts nothing about them.
// docs/performance.md holds the results.
//
//   node bench/wasm_bench.mjs <native build dir> <wasm build dir>
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";

import { loadAddin } from "../js/addin.js";

const [nativeDir, wasmDir] = process.argv.slice(2);
if (!nativeDir || !wasmDir) {
  console.error("usage: node bench/wasm_bench.mjs <native build dir> <wasm build dir>");
  process.exit(2);
}
const kRows = 1000000;
const kRuns = 5;

// Best of kRuns runs of body(), in nanoseconds per unit of `units`.
function best(units, body) {
  let fastest = Infinity;
  for (let run = 0; run < kRuns; ++run) {
    const start = process.hrtime.bigint();
    body();
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - start) / units);
  }
  return fastest;
}

// Days of 1990 to 2044, as monate_loop draws them (another generator).
let seed = 20;
const day = () => {
  seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
  return 32874 + (seed % 20001);
};
const a = Float64Array.from({ length: kRows }, day);
const b = Float64Array.from({ length: kRows }, day);

const chronal = await loadAddin(path.join(wasmDir, "chronal/chronal.wasm"));
const monate = chronal.function("Monate");
let sink = 0;
const column = best(kRows, () => {
  sink += monate.column(a, b, 0)[kRows - 1];
});
const single = best(kRows, () => {
  for (let i = 0; i < kRows; ++i) sink += monate.call(a[i], b[i], 0);
});

// The floor of any JavaScript host: the export called over arguments
// already in the module's memory.
const { instance } = await WebAssembly.instantiate(readFileSync(path.join(wasmDir, "chronal/chronal.wasm")));
const x = instance.exports;
x.GetFunctionCount(x.AddinScratch(8));
const base = x.AddinScratch(8 * 3 * kRows + 8) >>> 0;
const f64 = new Float64Array(x.memory.buffer);
f64.set(a, (base >> 3) + kRows);
f64.set(b, (base >> 3) + 2 * kRows);
f64[(base >> 3) + 3 * kRows] = 0;
const direct = best(kRows, () => {
  const mode = base + 24 * kRows;
  for (let i = 0; i < kRows; ++i) x.VyDate_GetDiffMonths(base + 8 * i, base + 8 * (kRows + i), base + 8 * (2 * kRows + i), mode);
});

const native = JSON.parse(
  execFileSync(path.join(nativeDir, "bench/monate_loop"), [path.join(nativeDir, "chronal/libchronal.so")], { encoding: "utf8" }),
);

// Rot13 on texts of ASCII letters, digits and ISO 8859-1 letters.
const h = await WebAssembly.instantiate(readFileSync(path.join(wasmDir, "halfturn/halfturn.wasm")));
const hx = h.instance.exports;
hx.GetFunctionCount(hx.AddinScratch(8));
const halfturn = await loadAddin(path.join(wasmDir, "halfturn/halfturn.wasm"));
const rot13 = {};
for (const [label, n] of [["255B", 255], ["1MiB", 1 << 20]]) {
  // The result below the text, as the package places them.
  const result = hx.AddinScratch(2 * n + 32) >>> 0;
  const at = result + n + 16;
  const u8 = new Uint8Array(hx.memory.buffer);
  const alphabet = "Grüße, Welt! 2000 ".split("").map((c) => c.charCodeAt(0));
  for (let i = 0; i < n; ++i) u8[at + i] = alphabet[i % alphabet.length];
  u8[at + n] = 0;
  const text = String.fromCharCode(...u8.subarray(at, at + Math.min(n, 4096))).repeat(Math.ceil(n / 4096)).slice(0, n);
  const calls = n < 4096 ? 200000 : 200;
  const kernel = best(calls, () => {
    for (let i = 0; i < calls; ++i) hx.Rot13(result, at);
  });
  const viaPackage = best(calls, () => {
    for (let i = 0; i < calls; ++i) sink += halfturn.call("Rot13", text).length;
  });
  // Native Rot13 as a host calls it, and the native kernel of the same
  // block width, SSE2's 16 bytes, where the CPU has it.
  const filter = `^rot13/(ours|kernel_sse2)/${label}$`;
  const out = execFileSync(path.join(nativeDir, "bench/addins_bench"),
    [`--benchmark_filter=${filter}`, "--benchmark_format=json", "--benchmark_min_time=0.3"], { encoding: "utf8" });
  const cpuTime = (name) => JSON.parse(out).benchmarks.find((x) => x.name === `rot13/${name}/${label}`)?.cpu_time;
  const nativeNs = cpuTime("ours");
  const sse2Ns = cpuTime("kernel_sse2");
  rot13[label] = { wasm_ns: kernel, package_ns: viaPackage, native_ns: nativeNs, ratio: kernel / nativeNs,
    native_sse2_ns: sse2Ns, ratio_to_sse2: sse2Ns === undefined ? undefined : kernel / sse2Ns };
}

const cpu = readFileSync("/proc/cpuinfo", "utf8").match(/model name\s*:\s*(.*)/)?.[1] ?? "unknown";
const report = {
  cpu,
  node: process.version,
  monate_rows: kRows,
  native_loop_ns_per_row: native.ns_per_row,
  wasm_column_ns_per_row: column,
  column_ratio: column / native.ns_per_row,
  wasm_single_call_ns: single,
  single_call_ratio: single / native.ns_per_row,
  wasm_export_direct_ns_per_row: direct,
  direct_ratio: direct / native.ns_per_row,
  rot13,
};
console.log(JSON.stringify(report, null, 2));
if (sink === 0.5) console.log(""); // keeps the results alive
