// wasm_vs_native.mjs - every function of the WebAssembly modules, called
// through the JavaScript package, gives what the native library gives, bit
// for bit: on the arguments of the chronal test tables and on 10,000 seeded
// random argument sets each (NaN, infinities, fractions, serials beyond the
// calendar and the 32-bit range, missing arguments, texts of every length up
// to 700 with every byte value 1 to 255). The native side runs in bulk
// through native_calls of the native build.
//
//   node tests/wasm_vs_native.mjs <native build dir> <wasm build dir>
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { loadAddin, latin1Decode } from "../js/addin.js";

const [nativeDir, wasmDir] = process.argv.slice(2);
if (!nativeDir || !wasmDir) {
  console.error("usage: node tests/wasm_vs_native.mjs <native build dir> <wasm build dir>");
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const kSets = 10000;
const kLongestText = 700;

const addins = [
  { name: "chronal", wasm: "chronal/chronal.wasm", native: "chronal/libchronal.so" },
  { name: "halfturn", wasm: "halfturn/halfturn.wasm", native: "halfturn/libhalfturn.so" },
];

// mulberry32: a small seeded generator, the same sets on every run.
function generator(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = generator(27);
const pick = (list) => list[Math.floor(random() * list.length)];

const specialNumbers = [NaN, -NaN, Infinity, -Infinity, 0, -0, 0.5, -0.5, 1, 1.5, 1.9999999, 2, -1, 2 ** 31,
  -(2 ** 31), 2 ** 31 - 1, -(2 ** 31) - 1, 1e300, -1e300, 5e-324, -693959, -693960, -693594, -693593,
  23242572, 23242573, 30000000, Number.MAX_VALUE];

function randomNumber(i) {
  const r = random();
  if (r < 0.1) return null;
  if (r < 0.25) return pick(specialNumbers);
  if (r < 0.3) return Math.floor(random() * 4); // modes 0..3
  if (r < 0.45) return (random() - 0.5) * 2 ** 33; // beyond the calendar and 32 bits
  if (r < 0.6) return -700000 + random() * 24000000; // the whole calendar, fractions
  return 36526 + Math.floor((random() - 0.5) * 80000) + (i % 3 === 0 ? random() : 0);
}

// Texts of every length 0..700 in turn, of random bytes 1..255; every
// 256th set a missing text.
function randomText(i) {
  if (i % 256 === 255) return null;
  const n = i % (kLongestText + 1);
  const bytes = new Uint8Array(n);
  for (let k = 0; k < n; ++k) bytes[k] = 1 + Math.floor(random() * 255);
  return latin1Decode(bytes);
}

// The arguments of the chronal test tables: every date they name, alone and
// in pairs with each mode of their rows.
function tableSets(fn) {
  const source = readFileSync(path.join(here, "chronal_functions_test.cpp"), "latin1");
  const serial = (iso) => {
    const [y, m, d] = iso.split("-").map(Number);
    const t = new Date(0);
    t.setUTCFullYear(y, m - 1, d);
    return Math.round((t.getTime() - Date.UTC(1899, 11, 30)) / 86400000);
  };
  const dates = [...new Set([...source.matchAll(/"(\d{4}-\d\d-\d\d)"/g)].map((m) => m[1]))].map(serial);
  const rows = [...source.matchAll(/\{"(\d{4}-\d\d-\d\d)", "(\d{4}-\d\d-\d\d)", (kInterval|kCalendar|[-\d.]+),/g)];
  const modes = { kInterval: 0, kCalendar: 1 };
  if (fn.kinds.length === 2) return dates.map((d) => [d]).concat(dates.map((d) => [d + 0.5]));
  return rows.map((m) => [serial(m[1]), serial(m[2]), modes[m[3]] ?? Number(m[3])]);
}

function word(kind, value) {
  if (value === null) return "-";
  if (kind === "Number") {
    const bits = new DataView(new ArrayBuffer(8));
    bits.setFloat64(0, value);
    return "n" + bits.getBigUint64(0).toString(16).padStart(16, "0");
  }
  let hex = "t";
  for (let k = 0; k < value.length; ++k) hex += value.charCodeAt(k).toString(16).padStart(2, "0");
  return hex;
}

function sameNumber(a, b) {
  return Object.is(a, b) || (Number.isNaN(a) && Number.isNaN(b));
}

let calls = 0;
let mismatches = 0;
for (const a of addins) {
  const module = await loadAddin(path.join(wasmDir, a.wasm));
  const lines = [];
  const expected = [];
  for (const fn of module.functions) {
    const sets = fn.kinds.every((k) => k === "Number") ? tableSets(fn) : [];
    for (let i = 0; i < kSets; ++i) {
      sets.push(fn.kinds.slice(1).map((k) => (k === "Number" ? randomNumber(i) : randomText(i))));
    }
    for (const args of sets) {
      lines.push([fn.exportName, ...args.map((v, k) => word(fn.kinds[k + 1], v))].join(" "));
      expected.push({ fn, args, result: fn.call(...args) });
    }
  }
  const out = execFileSync(path.join(nativeDir, "tests/native_calls"), [path.join(nativeDir, a.native)], {
    input: lines.join("\n") + "\n",
    maxBuffer: 1 << 30,
    encoding: "latin1",
  }).split("\n");
  expected.forEach(({ fn, args, result }, i) => {
    const native = out[i];
    let same;
    if (native.startsWith("n")) {
      const bits = new DataView(new ArrayBuffer(8));
      bits.setBigUint64(0, BigInt("0x" + native.slice(1)));
      same = sameNumber(result, bits.getFloat64(0));
    } else if (native.startsWith("t")) {
      same = result === latin1Decode(Uint8Array.from(native.slice(1).match(/../g) ?? [], (h) => parseInt(h, 16)));
    } else {
      same = false;
    }
    ++calls;
    if (!same) {
      ++mismatches;
      if (mismatches <= 20) {
        console.error(`${a.name} ${fn.displayName}(${args.map(String).join("; ")}): wasm ${JSON.stringify(result)}, native ${native.slice(0, 80)}`);
      }
    }
  });
  console.log(`${a.name}: ${expected.length} calls compared`);
}
console.log(`${calls} calls, ${mismatches} mismatches`);
process.exit(mismatches === 0 && calls > 0 ? 0 : 1);
