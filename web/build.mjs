// build.mjs - the static page in dist/: index.html, the bundle app.js and
// app.css (esbuild), and the add-in modules of the wasm build.
//
//   node build.mjs [wasm build dir]     (default: ../build-wasm)
import { build } from "esbuild";
import { copyFileSync, mkdirSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const wasmDir = path.resolve(process.argv[2] ?? path.join(here, "../build-wasm"));
const dist = path.join(here, "dist");
mkdirSync(dist, { recursive: true });

const result = await build({
  entryPoints: { app: path.join(here, "src/main.js") },
  bundle: true,
  minify: true,
  // Hyphenation dictionaries and the like load on demand, as chunks of their own.
  splitting: true,
  chunkNames: "chunks/[name]-[hash]",
  format: "esm",
  target: "es2022",
  outdir: dist,
  // The package's Node path (files by path) never runs in a browser.
  external: ["node:*"],
  define: { "process.env.NODE_ENV": "\"production\"" },
  metafile: true,
  logLevel: "warning",
});
copyFileSync(path.join(here, "index.html"), path.join(dist, "index.html"));
for (const m of ["chronal/chronal.wasm", "halfturn/halfturn.wasm", "greeting.wasm"]) {
  copyFileSync(path.join(wasmDir, m), path.join(dist, path.basename(m)));
}
const outputs = Object.entries(result.metafile.outputs).filter(([f]) => f.endsWith(".js"));
const total = outputs.reduce((sum, [, o]) => sum + o.bytes, 0);
console.log(`app.js ${statSync(path.join(dist, "app.js")).size} bytes, app.css ${statSync(path.join(dist, "app.css")).size} bytes; ` +
  `${outputs.length} JavaScript files ${total} bytes in all`);
if (process.env.ADDIN_WEB_ANALYZE) {
  const { analyzeMetafile } = await import("esbuild");
  console.log(await analyzeMetafile(result.metafile));
}
