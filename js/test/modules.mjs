// modules.mjs - where the tests find the modules of the wasm build:
// ADDIN_WASM_DIR, else build-wasm/ of the source tree.
import { fileURLToPath } from "node:url";
import path from "node:path";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const wasmDir = process.env.ADDIN_WASM_DIR ?? path.join(root, "build-wasm");
export const modules = {
  chronal: path.join(wasmDir, "chronal/chronal.wasm"),
  halfturn: path.join(wasmDir, "halfturn/halfturn.wasm"),
  greeting: path.join(wasmDir, "greeting.wasm"),
  // Fixtures of the wasm build's tests.
  good: path.join(wasmDir, "fixture_good.wasm"),
  growing: path.join(wasmDir, "fixture_wasm_growing.wasm"),
};
export const sourceRoot = root;
