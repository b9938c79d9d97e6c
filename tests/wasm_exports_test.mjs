// wasm_exports_test.mjs - a WebAssembly add-in exports exactly its memory,
// AddinScratch and the global names of its version script, imports nothing
// but WASI functions, and stays under 16 KiB.
//
//   node wasm_exports_test.mjs <module.wasm> <version-script>
import { readFileSync } from "node:fs";

const [modulePath, scriptPath] = process.argv.slice(2);
const kMaxBytes = 16 * 1024;
const kStartSection = 8;

// The id of every section, in order: each is an id byte and a LEB128 size.
function sectionIds(b) {
  const ids = [];
  for (let at = 8; at < b.length; ) {
    ids.push(b[at++]);
    let size = 0;
    for (let shift = 0; ; shift += 7) {
      const byte = b[at++];
      size += (byte & 0x7f) * 2 ** shift;
      if (byte < 0x80) break;
    }
    at += size;
  }
  return ids;
}

const bytes = readFileSync(modulePath);
const module = new WebAssembly.Module(bytes);
const failures = [];

// The names between "global:" and "local:" of an ELF version script.
const script = readFileSync(scriptPath, "latin1");
const global = script.split(/global:/)[1].split(/local:/)[0];
const wanted = [...global.matchAll(/([A-Za-z_][A-Za-z0-9_]*)\s*;/g)].map((m) => `function ${m[1]}`);
wanted.push("function AddinScratch", "memory memory");
const got = WebAssembly.Module.exports(module).map((e) => `${e.kind} ${e.name}`);
const missing = wanted.filter((e) => !got.includes(e));
const extra = got.filter((e) => !wanted.includes(e));
if (missing.length) failures.push(`missing exports: ${missing.join(", ")}`);
if (extra.length) failures.push(`exports beyond the protocol: ${extra.join(", ")}`);

const foreign = WebAssembly.Module.imports(module).filter((i) => i.module !== "wasi_snapshot_preview1");
if (foreign.length) {
  failures.push(`imports from outside WASI: ${foreign.map((i) => `${i.module}.${i.name}`).join(", ")}`);
}
if (bytes.length >= kMaxBytes) failures.push(`${bytes.length} bytes, not under ${kMaxBytes}`);
if (sectionIds(bytes).includes(kStartSection)) failures.push("a start function: not a reactor");
if (WebAssembly.Module.customSections(module, "name").length) failures.push("not stripped: a name section");

console.log(`${modulePath}: ${bytes.length} bytes, exports ${got.join(", ")}`);
if (failures.length) {
  console.error(failures.join("\n"));
  process.exit(1);
}
